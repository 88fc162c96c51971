#pragma once
// One entertainment category: its title and rooms; the tiles shown follow from the room
// count whenever the rooms are set, by the home sections' rule.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "browse/KXRoomItem.h"

struct KXBBCatogoryModel {
    std::string gameIds;  // carried, unused
    std::string title;
    int64_t itemCount = 0;  // tiles shown: 0, 4 or 8

    const std::vector<KXRoomItemPtr>& lists() const { return lists_; }
    void setLists(std::vector<KXRoomItemPtr> lists);

    static std::shared_ptr<KXBBCatogoryModel> fromJson(const Json::Value& json);
    static std::vector<std::shared_ptr<KXBBCatogoryModel>> listFromJson(const Json::Value& array);

private:
    std::vector<KXRoomItemPtr> lists_;
};
