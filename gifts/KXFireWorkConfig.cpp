/*
 * Holds the effect of each firework tier and reads such effects from JSON. forPos first writes the
 * chosen tier as a JSON object and then passes it through fromJson, so built-in effects take the
 * same parsing path as any other, and the keys written by entry must match those read there.
 */
#include "gifts/KXFireWorkConfig.h"

#include "platform/base/ModelMap.h"

namespace {

Json::Value entry(std::initializer_list<const char*> pictures, int64_t totalCount, double fireInterval) {
    Json::Value json(Json::objectValue);
    Json::Value names(Json::arrayValue);
    for (const char* p : pictures) names.append(p);
    json["config"] = names;
    // The cast names jsoncpp's own 64-bit type, so the choice of constructor doesn't depend on how
    // the platform defines int64_t.
    json["totalCount"] = static_cast<Json::Int64>(totalCount);
    json["fireInterval"] = fireInterval;
    return json;
}

// Rockets of the top tiers: four pictures, twice over.
Json::Value rockets(int64_t totalCount) {
    return entry({"firework_effect_7_1", "firework_effect_7_2", "firework_effect_7_3", "firework_effect_7_4",
                  "firework_effect_7_1", "firework_effect_7_2", "firework_effect_7_3", "firework_effect_7_4"},
                 totalCount, 0.8);
}

}  // namespace

KXFireWorkConfig KXFireWorkConfig::fromJson(const Json::Value& json) {
    KXFireWorkConfig cfg;
    // Anything but an object gives the default effect, whose empty picture list makes playable()
    // false.
    if (!json.isObject()) return cfg;
    base::mapList<std::string>(json, "config", cfg.config,
                               [](const Json::Value& v, std::string& out) { return base::jsonToString(v, out); });
    base::mapInt64(json, "totalCount", cfg.totalCount);
    base::mapDouble(json, "fireInterval", cfg.fireInterval);
    return cfg;
}

// totalCount counts pictures, not ticks, so the length of a show depends on the list too. Tier 2
// has one picture per tick: 40 / 1 * 0.2 is about 8 s. Tier 4 has four: 80 / 4 * 0.4 is also about
// 8 s. Tier 9 has eight: 240 / 8 * 0.8 is about 24 s.
std::optional<KXFireWorkConfig> KXFireWorkConfig::forPos(int64_t pos) {
    Json::Value json;
    switch (pos) {
        case 2: json = entry({"firework_effect_2"}, 40, 0.2); break;
        case 3: json = entry({"firework_effect_3"}, 50, 0.3); break;
        case 4:
            json = entry({"firework_effect_2", "firework_effect_3", "firework_effect_2", "firework_effect_3"}, 80, 0.4);
            break;
        case 5:
            json = entry({"firework_effect_5_1", "firework_effect_5_2", "firework_effect_5_3", "firework_effect_5_4",
                          "firework_effect_5_3", "firework_effect_5_4"},
                         120, 0.6);
            break;
        case 6:
            json = entry({"firework_effect_6_1", "firework_effect_6_2", "firework_effect_6_3", "firework_effect_6_4",
                          "firework_effect_6_1", "firework_effect_6_2", "firework_effect_6_3", "firework_effect_6_4"},
                         160, 0.7);
            break;
        case 7: json = rockets(160); break;
        case 8: json = rockets(200); break;
        case 9: json = rockets(240); break;
        default: return std::nullopt;
    }
    return fromJson(json);
}
