/*
 * Maps one video, or an array of them, from JSON. A value that isn't an object gives an empty
 * record instead of null.
 */
#include "browse/KXVideoInfo.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXVideoInfo> KXVideoInfo::fromJson(const Json::Value& json) {
    auto v = std::make_shared<KXVideoInfo>();
    if (!json.isObject()) return v;
    base::mapString(json, "title", v->title);
    base::mapString(json, "spic", v->spic);
    base::mapString(json, "bpic", v->bpic);
    base::mapString(json, "playCnt", v->playCnt);
    base::mapString(json, "addTime", v->addTime);
    base::mapString(json, "duration", v->duration);
    // flashvars stays null when the nested object is missing or of another type, so test it before
    // reading the address or id.
    if (json["flashvars"].isObject()) v->flashvars = KXVideoFlashvars::fromJson(json["flashvars"]);
    return v;
}

std::vector<std::shared_ptr<KXVideoInfo>> KXVideoInfo::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXVideoInfo::fromJson);
}
