#pragma once
// One room's information from the room API's "data": anchor and room facts, feature switches
// and the encoded stream, chat-server and video-level configuration.
#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "room/KXRoomFlashvars.h"
#include "room/KXRoomPermission.h"

struct KXRoomInfo {
    std::string ID;        // room id
    std::string uid;       // the anchor's user id
    Json::Value anchorAttr;  // the anchor's level attributes (object; null when absent)
    std::string nickname;
    std::string title;
    std::string spic;      // cover picture URL
    std::string status;    // "4" live, "0" anchor away, "-1" stream suspended
    std::string gameName;
    std::string url;       // the room's path on the web site
    std::shared_ptr<KXRoomPermission> permission;
    std::string fansTitle;
    std::shared_ptr<KXRoomFlashvars> flashvars;
    std::string gameId;
    std::string online;    // viewer count
    std::string avatar;
    std::string roomNotice;
    int64_t follows = 0;

    static std::shared_ptr<KXRoomInfo> fromJson(const Json::Value& json);
};
