#pragma once
// One chat line waiting in the chat client's pacing queue.
#include <string>

#include <json/value.h>

#include "platform/ui/Color.h"

struct KXChatMessage {
    Json::Value dict;      // the chatmessage packet (see packet())
    std::string source;    // the packet's JSON text while dict is not built from it yet
    std::string text;      // the line's text
    ui::Color textColor;   // colour picked when the line arrived
    double recvTime = 0;   // server time of the line in seconds; 0 when it had none

    // The packet: dict, built from source first when the line was kept as text (most lines
    // of a busy room are dropped from the queue before anyone reads their packet).
    const Json::Value& packet();
};
