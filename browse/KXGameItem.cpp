/*
 * Turns the games reply into KXGameItem objects, with listFromJson handing fromJson to
 * base::objectList for the array.
 */
#include "browse/KXGameItem.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXGameItem> KXGameItem::fromJson(const Json::Value& json) {
    // A new object on each call, so a refreshed list never alters a game that a tile or category
    // page still holds.
    auto g = std::make_shared<KXGameItem>();
    base::mapString(json, "ID", g->ID);
    base::mapString(json, "name", g->name);
    base::mapString(json, "gameKey", g->gameKey);
    base::mapString(json, "spic", g->spic);
    base::mapString(json, "bpic", g->bpic);
    base::mapString(json, "icon", g->icon);
    base::mapInt64(json, "weight", g->weight);
    base::mapString(json, "url", g->url);
    base::mapInt64(json, "status", g->status);
    return g;
}

std::vector<std::shared_ptr<KXGameItem>> KXGameItem::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXGameItem::fromJson);
}
