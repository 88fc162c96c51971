/*
 * Reads the two play fields from a JSON object; any other value gives a record with empty strings,
 * not null.
 */
#include "browse/KXVideoFlashvars.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXVideoFlashvars> KXVideoFlashvars::fromJson(const Json::Value& json) {
    auto f = std::make_shared<KXVideoFlashvars>();
    if (!json.isObject()) return f;
    base::mapString(json, "VideoUrl", f->VideoUrl);
    base::mapString(json, "VideoID", f->VideoID);
    return f;
}
