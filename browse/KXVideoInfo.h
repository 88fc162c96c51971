#pragma once
// One short video as the video lists give it.
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "browse/KXVideoFlashvars.h"

struct KXVideoInfo {
    std::string title;
    std::string spic;
    std::string bpic;
    std::string playCnt;  // play count as text, shown unchanged
    std::string addTime;
    std::string duration;
    std::shared_ptr<KXVideoFlashvars> flashvars;  // from the nested "flashvars" object

    static std::shared_ptr<KXVideoInfo> fromJson(const Json::Value& json);
    static std::vector<std::shared_ptr<KXVideoInfo>> listFromJson(const Json::Value& array);
};

using KXVideoInfoPtr = std::shared_ptr<KXVideoInfo>;
