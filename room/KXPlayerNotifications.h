#pragma once
// Names of the notifications the player area posts and listens to.

// Posted by the room player view's full-screen button (and the overlays): the player toggles
// full screen on each one.
inline constexpr const char* kKXPlayerFullNotification = "full";
// Posted synchronously by the decoding row after it stored a new decoding choice; the room
// page opens the stream again on it.
inline constexpr const char* kKXDecodeTypeChangedNotification = "decodeTypeChanged";
