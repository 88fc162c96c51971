#pragma once
// One chat line waiting in the chat client's pacing queue.
#include <string>

#include <json/value.h>

#include "platform/ui/Color.h"

struct KXChatMessage {
    Json::Value dict;      // the chatmessage packet
    std::string text;      // the line's text
    ui::Color textColor;   // colour picked when the line arrived
    double recvTime = 0;   // server time of the line in seconds; 0 when it had none
};
