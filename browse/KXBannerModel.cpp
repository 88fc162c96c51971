/*
 * Maps banner JSON to plain values and extracts the picture URLs for display.
 */
#include "browse/KXBannerModel.h"

#include "platform/base/ModelMap.h"

KXBannerModel KXBannerModel::fromJson(const Json::Value& json) {
    KXBannerModel m;
    base::mapString(json, "roomId", m.roomId);
    base::mapString(json, "title", m.title);
    base::mapInt(json, "weight", m.weight);
    base::mapString(json, "spic", m.spic);
    base::mapString(json, "url", m.url);
    return m;
}

std::vector<KXBannerModel> KXBannerModel::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXBannerModel::fromJson);
}

std::vector<std::string> KXBannerModel::getSpicesByArray(const std::vector<KXBannerModel>& banners) {
    std::vector<std::string> spics;
    for (const auto& b : banners) {
        // Skipping shifts positions: if the second of three banners has no picture, the third
        // one's picture is at index 1 here but its banner at index 2.
        if (!b.spic.empty()) spics.push_back(b.spic);
    }
    return spics;
}
