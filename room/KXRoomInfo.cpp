/*
 * Maps the room JSON onto a KXRoomInfo field by field, leaving the nested permission and flashvars
 * objects to their own fromJson.
 */
#include "room/KXRoomInfo.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXRoomInfo> KXRoomInfo::fromJson(const Json::Value& json) {
    auto info = std::make_shared<KXRoomInfo>();
    // Unlike the nested types, a non-object gives a default-filled info, not null, so callers
    // receive an object either way.
    if (!json.isObject()) return info;
    base::mapString(json, "ID", info->ID);
    base::mapString(json, "uid", info->uid);
    base::mapObject(json, "anchorAttr", info->anchorAttr);
    base::mapString(json, "nickname", info->nickname);
    base::mapString(json, "title", info->title);
    base::mapString(json, "spic", info->spic);
    base::mapString(json, "status", info->status);
    base::mapString(json, "gameName", info->gameName);
    base::mapString(json, "url", info->url);
    info->permission = KXRoomPermission::fromJson(base::jsonMember(json, "permission"));
    base::mapString(json, "fansTitle", info->fansTitle);
    // Like permission above, this is null when its member isn't an object, so check both before
    // use.
    info->flashvars = KXRoomFlashvars::fromJson(base::jsonMember(json, "flashvars"));
    base::mapString(json, "gameId", info->gameId);
    base::mapString(json, "online", info->online);
    base::mapString(json, "avatar", info->avatar);
    base::mapString(json, "roomNotice", info->roomNotice);
    base::mapInt64(json, "follows", info->follows);
    return info;
}
