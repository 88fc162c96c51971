/*
 * Copies a room's switches from JSON into a KXRoomPermission, or returns null for a non-object.
 * Mapping results are ignored, so one unreadable switch doesn't stop the others.
 */
#include "room/KXRoomPermission.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXRoomPermission> KXRoomPermission::fromJson(const Json::Value& json) {
    if (!json.isObject()) return nullptr;
    auto permission = std::make_shared<KXRoomPermission>();
    base::mapInt64(json, "fans", permission->fans);
    base::mapInt64(json, "guess", permission->guess);
    base::mapInt64(json, "replay", permission->replay);
    base::mapInt64(json, "shift", permission->shift);
    base::mapInt64(json, "video", permission->video);
    base::mapInt64(json, "firework", permission->firework);
    return permission;
}
