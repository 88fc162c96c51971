/*
 * Copies the counters as text; JSON that is not an object gives a tag with empty strings rather
 * than a null pointer.
 */
#include "browse/KXSearchAnchorDocTag.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXSearchAnchorDocTag> KXSearchAnchorDocTag::fromJson(const Json::Value& json) {
    auto t = std::make_shared<KXSearchAnchorDocTag>();
    if (!json.isObject()) return t;
    base::mapString(json, "follows", t->follows);
    base::mapString(json, "gender", t->gender);
    base::mapString(json, "online", t->online);
    base::mapString(json, "playCnt", t->playCnt);
    return t;
}
