#pragma once
// One room as the browse lists give it: the model behind every room tile.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

struct KXRoomItem {
    std::string ID;        // "id": the room the tile opens
    std::string roomId;    // the room id under a second key, as some replies give it
    std::string uid;
    std::string nickname;  // shown on the tile
    int64_t gender = 0;
    std::string avatar;
    std::string url;
    std::string title;     // shown on the tile
    std::string gameId;
    std::string spic;      // cover, shown on the tile
    std::string bpic;
    std::string gameName;
    std::string gameUrl;
    std::string online;    // viewer count as text
    int64_t status = 0;    // 4: live
    std::string follows;
    int64_t highlight = 0;  // 1: highlighted tile

    static std::shared_ptr<KXRoomItem> fromJson(const Json::Value& json);
    // Every dictionary of the array as an item; anything that is not an array gives none.
    static std::vector<std::shared_ptr<KXRoomItem>> listFromJson(const Json::Value& array);

    // By id (then room id) so sets of items group by room; equality stays identity.
    size_t hash() const;
};

using KXRoomItemPtr = std::shared_ptr<KXRoomItem>;
