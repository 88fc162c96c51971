#pragma once
// Notification names the shell and the pages post by their plain names (the KX_ names are in
// app/ui/KXNotifications.h).
#include <string_view>

#include "app/ui/KXNotifications.h"

// Posted by the room page when it is created. Not the same as KX_NOTIFICATION_ENTERROOM,
// which asks the pages to open a room: opening a room must not ask for another.
inline constexpr const char* kNotificationEnterRoomPage = "enterRoom";
// The watch-history button of a home bar: the main controller shows its history popup.
inline constexpr const char* kNotificationPopViewShow = "popViewShow";
// The search page after saving a keyword; userInfo {"keyword": text}.
inline constexpr const char* kNotificationBeginSearch = "beginSearch";

static_assert(std::string_view(kNotificationEnterRoomPage) != std::string_view(KX_NOTIFICATION_ENTERROOM));
