#pragma once
// The counters of a search result, shown as they come.
#include <memory>
#include <string>

#include <json/value.h>

struct KXSearchAnchorDocTag {
    std::string follows;
    std::string gender;  // "1": male
    std::string online;
    std::string playCnt;

    static std::shared_ptr<KXSearchAnchorDocTag> fromJson(const Json::Value& json);
};
