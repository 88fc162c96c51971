#pragma once
// One game category as the games list gives it; the category page lists its rooms.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

struct KXGameItem {
    std::string ID;  // the category sent with the rooms request
    std::string name;
    std::string gameKey;
    std::string spic;
    std::string bpic;
    std::string icon;
    int64_t weight = 0;
    std::string url;
    int64_t status = 0;

    static std::shared_ptr<KXGameItem> fromJson(const Json::Value& json);
    static std::vector<std::shared_ptr<KXGameItem>> listFromJson(const Json::Value& array);
};
