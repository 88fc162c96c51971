#pragma once
// A lit firework as the chat list handles it: the "firebro" packet and the fields read from it.
#include <cstdint>
#include <string>

#include <json/value.h>

struct KXFireworkInfo {
    std::string uid;   // the firework's id (text)
    std::string name;  // who lit it
    int64_t pos = 0;   // tier
    Json::Value packet;

    static KXFireworkInfo fromPacket(const Json::Value& packet);
};
