/*
 * Converts an experience record from JSON to a struct and back under the same four keys, so that
 * what toJson writes can be read again.
 */
#include "account/KXUserExp.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXUserExp> KXUserExp::fromJson(const Json::Value& json) {
    // Null marks input that is not an object, so check the result before use.
    if (!json.isObject()) return nullptr;
    auto e = std::make_shared<KXUserExp>();
    base::mapInt64(json, "level", e->level);
    base::mapInt64(json, "levelNeed", e->levelNeed);
    base::mapInt64(json, "levelNow", e->levelNow);
    base::mapInt64(json, "nums", e->nums);
    return e;
}

Json::Value KXUserExp::toJson() const {
    Json::Value j(Json::objectValue);
    j["level"] = Json::Int64(level);
    j["levelNeed"] = Json::Int64(levelNeed);
    j["levelNow"] = Json::Int64(levelNow);
    j["nums"] = Json::Int64(nums);
    return j;
}
