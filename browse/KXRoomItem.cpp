/*
 * Turns JSON objects into room items and gives each item a hash for grouping by room.
 */
#include "browse/KXRoomItem.h"

#include <functional>

#include "platform/base/ModelMap.h"

std::shared_ptr<KXRoomItem> KXRoomItem::fromJson(const Json::Value& json) {
    auto item = std::make_shared<KXRoomItem>();
    // Anything but an object gives an item with its default fields, not null, so the result can be
    // read without a null check.
    if (!json.isObject()) return item;
    base::mapString(json, "ID", item->ID);
    base::mapString(json, "roomId", item->roomId);
    base::mapString(json, "uid", item->uid);
    base::mapString(json, "nickname", item->nickname);
    base::mapInt64(json, "gender", item->gender);
    base::mapString(json, "avatar", item->avatar);
    base::mapString(json, "url", item->url);
    base::mapString(json, "title", item->title);
    base::mapString(json, "gameId", item->gameId);
    base::mapString(json, "spic", item->spic);
    base::mapString(json, "bpic", item->bpic);
    base::mapString(json, "gameName", item->gameName);
    base::mapString(json, "gameUrl", item->gameUrl);
    base::mapString(json, "online", item->online);
    base::mapInt64(json, "status", item->status);
    base::mapString(json, "follows", item->follows);
    base::mapInt64(json, "highlight", item->highlight);
    return item;
}

std::vector<std::shared_ptr<KXRoomItem>> KXRoomItem::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXRoomItem::fromJson);
}

size_t KXRoomItem::hash() const {
    // An item with ID 12 and roomId 34 hashes 12 alone, so two copies of one room get the same
    // hash. With both ids empty the address is used, which keeps unrelated blank items from all
    // sharing one hash.
    if (!ID.empty()) return std::hash<std::string>{}(ID);
    if (!roomId.empty()) return std::hash<std::string>{}(roomId);
    return std::hash<const void*>{}(this);
}
