#pragma once
// One home section: a title, its rooms, and the game it belongs to (if any). The tile size
// and the section's height follow from the room count whenever the rooms are set.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "browse/KXRoomItem.h"

struct KXHomeCatogoryModel {
    std::string gameIds;  // a JSON array of game ids as text; "" or "null" for no game
    std::string title;
    std::string nums;     // kept, unused

    double itemW = 0, itemH = 0;
    int64_t itemCount = 0;  // tiles shown: 0, 4 or 8
    double cellHeight = 0;

    const std::vector<KXRoomItemPtr>& lists() const { return lists_; }
    void setLists(std::vector<KXRoomItemPtr> lists);
    // Tiles shown for n rooms: whole rows of four, at most two, none below one row.
    static int64_t itemCountFor(int64_t n);
    // Whether the section belongs to a game (and so shows its more button).
    bool hasGame() const;

    static std::shared_ptr<KXHomeCatogoryModel> fromJson(const Json::Value& json);
    static std::vector<std::shared_ptr<KXHomeCatogoryModel>> listFromJson(const Json::Value& array);

private:
    std::vector<KXRoomItemPtr> lists_;
};
