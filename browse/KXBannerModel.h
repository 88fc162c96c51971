#pragma once
// One promoted room of the home page's banner carousel.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

struct KXBannerModel {
    std::string roomId;  // the room a tap opens
    std::string title;
    int32_t weight = 0;  // kept; the page shows reply order
    std::string spic;    // banner picture
    std::string url;     // kept, unused

    static KXBannerModel fromJson(const Json::Value& json);
    static std::vector<KXBannerModel> listFromJson(const Json::Value& array);
    // The pictures of the banners in order, skipping banners without one.
    static std::vector<std::string> getSpicesByArray(const std::vector<KXBannerModel>& banners);
};
