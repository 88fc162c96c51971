#pragma once
// Receiver of the partner-game replies of the chat server (the gift-pack tool). Optional
// methods, held weakly by the chat client.
#include <json/value.h>

class KXTvrBarrageDelegate {
public:
    virtual ~KXTvrBarrageDelegate() = default;

    virtual void didRecievedTavernicaGiftState(const Json::Value& packet) { (void)packet; }  // tvronlinetm
    virtual void didRecievedTavernicaGiftInfo(const Json::Value& packet) { (void)packet; }   // tvrontime
    virtual void didRecievedTvrGetPresentResult(const Json::Value& packet) { (void)packet; } // tvrget
};
