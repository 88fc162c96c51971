#pragma once
// What the chat client tells the room page. Every method is optional (empty by default);
// the client holds its delegate weakly.
#include <cstdint>
#include <string>

#include <json/value.h>

#include "platform/ui/Color.h"

class KXBarrageDelegate {
public:
    virtual ~KXBarrageDelegate() = default;

    virtual void didRecivedCntChange(int64_t count) { (void)count; }                            // getuc
    virtual void didLoginBarrageServer(const Json::Value& packet) { (void)packet; }              // loginresp, result 0
    virtual void didRecivedGift(const Json::Value& packet, const std::string& text) { (void)packet; (void)text; }
    // A chat line, after pacing.
    virtual void didRecivedBarrage(const Json::Value& packet, const std::string& text, const ui::Color& color) {
        (void)packet;
        (void)text;
        (void)color;
    }
    virtual void didRecivedNotice(const Json::Value& packet, const std::string& text) { (void)packet; (void)text; }
    // A system line (flies yellow in full screen).
    virtual void didRecivedBarrageMessage(const Json::Value& packet, const std::string& text) { (void)packet; (void)text; }
    virtual void didRecivedWelcome(const Json::Value& packet, const std::string& text) { (void)packet; (void)text; }
    virtual void didRecivedFirework(const Json::Value& packet) { (void)packet; }
    virtual void didRecivedBlockUserNotify(const Json::Value& packet) { (void)packet; }
    virtual void didRecivedLiveStatusChangedNotify(const Json::Value& packet) { (void)packet; }
    // 0 closed, 1 connecting, 2 connected and login sent, 3 logged in.
    virtual void connectionStatusChanged(int64_t state) { (void)state; }
    virtual void didRecivedErrorCode(const std::string& code) { (void)code; }
    virtual void didRecivedTips(const Json::Value& packet) { (void)packet; }
};
