/*
 * Turns a room's P2P permission into JSON and back under the same three keys.
 */
#include "room/KXP2PConfig.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXP2PConfig> KXP2PConfig::fromJson(const Json::Value& json) {
    if (!json.isObject()) return nullptr;
    auto config = std::make_shared<KXP2PConfig>();
    // The mapping results are ignored: one missing key doesn't make the whole config fail.
    base::mapInt64(json, "cdn", config->cdn);
    base::mapInt64(json, "platform", config->platform);
    base::mapInt64(json, "ast", config->ast);
    return config;
}

Json::Value KXP2PConfig::toJson() const {
    Json::Value json(Json::objectValue);
    json["cdn"] = Json::Int64(cdn);
    json["platform"] = Json::Int64(platform);
    json["ast"] = Json::Int64(ast);
    return json;
}
