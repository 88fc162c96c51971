/*
 * Copies a ranking entry's JSON keys into fields of the same names, and builds lists by handing
 * that conversion to base::objectList.
 */
#include "gifts/KXFansInfo.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXFansInfo> KXFansInfo::fromJson(const Json::Value& json) {
    // Null marks a non-object; an object always yields a fan.
    if (!json.isObject()) return nullptr;
    auto fan = std::make_shared<KXFansInfo>();
    base::mapString(json, "uid", fan->uid);
    base::mapString(json, "score", fan->score);
    base::mapString(json, "nickname", fan->nickname);
    base::mapInt64(json, "gender", fan->gender);
    base::mapString(json, "level", fan->level);
    return fan;
}

std::vector<std::shared_ptr<KXFansInfo>> KXFansInfo::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXFansInfo::fromJson);
}
