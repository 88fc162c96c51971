#pragma once
// What a firework won the viewer: the "data" of the "Level.FwGet" command.
#include <cstdint>
#include <string>

#include <json/value.h>

#include "chat/KXFireworkAward.h"

struct KXFireWorkResult {
    int64_t gold = 0;  // gold won
    int64_t coin = 0;  // 柯维币 won
    std::string uid;   // the firework it belongs to (KXFireWorkModel::uid)
    int64_t pos = 0;   // that firework's tier

    static KXFireWorkResult fromJson(const Json::Value& json);
    // As the chat list keeps it until the firework's show ends.
    KXFireworkAward toAward() const;
};
