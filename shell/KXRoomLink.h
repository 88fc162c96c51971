#pragma once
// Room ids that come from outside the app (the korvel:// scheme, push payloads). Only a plain
// decimal id is accepted: it ends up in request paths and in the room page.
#include <optional>
#include <string>

#include <json/value.h>

class KXRoomLink {
public:
    static constexpr const char* kScheme = "korvel";
    static constexpr size_t kMaxIdLength = 18;  // fits a signed 64-bit number

    // 1 to 18 ASCII digits, nothing else.
    static bool isPlainRoomId(const std::string& id);
    // The room id of "korvel://...?roomid=N" (query value percent-decoded). Nothing for another
    // scheme, a missing or non-decimal id, or two different ids.
    static std::optional<std::string> roomIdFromURL(const std::string& url);
    // True when the URL's scheme is korvel (any case).
    static bool isAppScheme(const std::string& url);
    // The room id of a push payload ("roomid" or "roomId", text or non-negative integer).
    static std::optional<std::string> roomIdFromPush(const Json::Value& payload);
    // The text a push asks to show ("aps"."alert" as text or {"body"}), "" when none.
    static std::string pushMessage(const Json::Value& payload);
};
