#pragma once
// The effect of one firework tier: the pictures launched together at each tick, how many
// pictures the show lasts and the time between ticks. Tiers 2 to 6 burst where they appear;
// 7 and up rise as rockets on a trail first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

struct KXFireWorkConfig {
    std::vector<std::string> config;  // picture names, in launch order within a tick
    int64_t totalCount = 0;           // pictures after which the show ends
    double fireInterval = 0;          // seconds between ticks

    // From {"config": [names], "totalCount": n, "fireInterval": s}.
    static KXFireWorkConfig fromJson(const Json::Value& json);
    // The tier's effect; none outside 2 to 9.
    static std::optional<KXFireWorkConfig> forPos(int64_t pos);
    // Rockets from tier 7 on, bursts below.
    static bool isRocket(int64_t pos) { return pos >= 7; }
    // A configuration the show can play to its end.
    bool playable() const { return !config.empty() && fireInterval > 0 && totalCount >= 0; }
};
