// Feature "roominfo": room information at /api/static/live.roomid/<id>.json. The reply comes
// from the "api" feature (fixtures under fixtures/api/static/live.roomid/ and test overrides);
// then each flashvars document ("cdns", "Servers", "VideoLevels") given as a JSON value is
// encoded into the Base64 text the client reads, and a chat-server entry whose "port" is
// "chat" gets the chat listener's port. Text values pass unchanged, so a test can serve
// malformed documents as they are.
#pragma once

#include <string>

#include <json/value.h>

#include "tools/standin/Standin.h"

namespace standin {

class RoomInfo {
public:
    explicit RoomInfo(Service& service) : service_(service) {}

    Reply answer(const Request& request);
    // The room-information object with its flashvars documents encoded.
    Json::Value encodeRoom(const Json::Value& room) const;
    static std::string base64(const std::string& bytes);

private:
    Service& service_;
};

}  // namespace standin
