#pragma once
// Feature switches of a room as the server sends them (nothing in the client reads them).
#include <cstdint>
#include <memory>

#include <json/value.h>

struct KXRoomPermission {
    int64_t fans = 0;
    int64_t guess = 0;
    int64_t replay = 0;
    int64_t shift = 0;
    int64_t video = 0;
    int64_t firework = 0;

    // Null when json is not an object.
    static std::shared_ptr<KXRoomPermission> fromJson(const Json::Value& json);
};
