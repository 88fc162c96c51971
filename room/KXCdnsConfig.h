#pragma once
// The room's decoded stream configuration: stream id, CDN route strings, quality codes, the
// encoded signing-key list and the P2P permission. The route tool turns the strings into
// routes; this model only carries them.
#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "room/KXP2PConfig.h"

struct KXCdnsConfig {
    std::string vid;      // stream id every URL is built from
    std::string cdns;     // main route: "|"-separated codes, the first used ("-" separates alternatives)
    int64_t brocast = 0;  // carried along, read nowhere
    std::string aidcdns;  // further routes, one code per "|" item
    std::string outcdns;  // overseas route: its first "|" item becomes the last route
    std::string rate;     // extra quality codes, "|"-separated
    std::string ak2;      // encoded signing keys, one "|" item per CDN section
    std::shared_ptr<KXP2PConfig> acc;  // null when the room offers no P2P

    // Null when json is not an object.
    static std::shared_ptr<KXCdnsConfig> fromJson(const Json::Value& json);
    // The key-value form the route tool reads ("acc" only when present).
    Json::Value toJson() const;
};
