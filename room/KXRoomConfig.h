#pragma once
// The room item a list page hands to the room page: the room id and, where known, its title.
#include <string>

#include <json/value.h>

struct KXRoomConfig {
    std::string ID;
    std::string title;

    static KXRoomConfig fromJson(const Json::Value& json);
    Json::Value toJson() const;
};
