#pragma once
// What a firework's explosion won the viewer (the "data" of a "Level.FwGet" packet).
#include <cstdint>
#include <string>

#include <json/value.h>

struct KXFireworkAward {
    std::string uid;  // the firework it belongs to
    int64_t coin = 0;
    int64_t gold = 0;

    static KXFireworkAward fromJson(const Json::Value& data);
};
