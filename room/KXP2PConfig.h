#pragma once
// A room's P2P permission: which engine serves it, which client platforms and which user
// classes may use it.
#include <cstdint>
#include <memory>

#include <json/value.h>

struct KXP2PConfig {
    static constexpr int64_t kCoreEngine = 72;    // cdn value of the core P2P engine
    static constexpr int64_t kFrontClient = 82;   // cdn value of the P2P front client
    static constexpr int64_t kThisPlatform = 8;   // platform bit of this client

    int64_t cdn = 0;       // 72 core engine, 82 front client, other: none
    int64_t platform = 0;  // bit mask of the client platforms allowed
    int64_t ast = 0;       // bit mask of the user classes allowed

    // Null when json is not an object.
    static std::shared_ptr<KXP2PConfig> fromJson(const Json::Value& json);
    Json::Value toJson() const;
};
