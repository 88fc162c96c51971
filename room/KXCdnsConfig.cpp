#include "room/KXCdnsConfig.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXCdnsConfig> KXCdnsConfig::fromJson(const Json::Value& json) {
    if (!json.isObject()) return nullptr;
    auto config = std::make_shared<KXCdnsConfig>();
    base::mapString(json, "vid", config->vid);
    base::mapString(json, "cdns", config->cdns);
    base::mapInt64(json, "brocast", config->brocast);
    base::mapString(json, "aidcdns", config->aidcdns);
    base::mapString(json, "outcdns", config->outcdns);
    base::mapString(json, "rate", config->rate);
    base::mapString(json, "ak2", config->ak2);
    config->acc = KXP2PConfig::fromJson(base::jsonMember(json, "acc"));
    return config;
}

Json::Value KXCdnsConfig::toJson() const {
    Json::Value json(Json::objectValue);
    json["vid"] = vid;
    json["cdns"] = cdns;
    json["brocast"] = Json::Int64(brocast);
    json["aidcdns"] = aidcdns;
    json["outcdns"] = outcdns;
    json["rate"] = rate;
    json["ak2"] = ak2;
    if (acc) json["acc"] = acc->toJson();
    return json;
}
