/*
 * Reads a room's ID and title out of JSON into a KXRoomConfig, and builds a JSON object from one.
 */
#include "room/KXRoomConfig.h"

#include "platform/base/ModelMap.h"

KXRoomConfig KXRoomConfig::fromJson(const Json::Value& json) {
    KXRoomConfig config;
    base::mapString(json, "ID", config.ID);
    base::mapString(json, "title", config.title);
    return config;
}

Json::Value KXRoomConfig::toJson() const {
    Json::Value json(Json::objectValue);
    json["id"] = ID;
    json["title"] = title;
    return json;
}
