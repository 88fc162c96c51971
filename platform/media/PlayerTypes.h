#pragma once
// Numbers and names shared by both player engines: load-state bits, playback states, finish
// reasons and the four notifications a player posts on the main run loop.
#include <cstdint>

namespace media {

enum class PlayerEngine {
    Software,     // FFmpeg demux and decode; any address FFmpeg opens (FLV, HLS, RTMP, pipes)
    MoviePlayer,  // the hardware-decoding engine: HLS only
};

// Load state bits (combine with |).
enum LoadState : unsigned {
    LoadStateUnknown = 0,
    LoadStatePlayable = 1 << 0,
    LoadStatePlaythroughOK = 1 << 1,  // enough is buffered to play on
    LoadStateStalled = 1 << 2,        // the buffer ran dry; playback waits for data
};

enum class PlaybackState : int {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};

enum class FinishReason : int {
    PlaybackEnded = 0,
    PlaybackError = 1,
    UserExited = 2,
};

enum class ScalingMode : int { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };

// Control styles of the movie-player engine (it draws no controls here; the value is kept).
enum class ControlStyle : int { None = 0, Embedded = 1, Fullscreen = 2, Default = 3 };

// Engine log levels, lowest number most verbose after Unknown/Default.
enum class PlayerLogLevel : int {
    Unknown = 0, Default = 1, Verbose = 2, Debug = 3, Info = 4, Warn = 5, Error = 6, Fatal = 7, Silent = 8,
};

// Notifications, posted on the main run loop with the player (media::Player*) as object.
inline constexpr const char* kPlayerLoadStateDidChangeNotification = "MediaPlayerLoadStateDidChangeNotification";
inline constexpr const char* kPlayerPlaybackDidFinishNotification = "MediaPlayerPlaybackDidFinishNotification";
inline constexpr const char* kPlayerIsPreparedToPlayDidChangeNotification = "MediaPlayerIsPreparedToPlayDidChangeNotification";
inline constexpr const char* kPlayerPlaybackStateDidChangeNotification = "MediaPlayerPlaybackStateDidChangeNotification";

// User-info keys. The finish notification carries the reason (an int) and, for an error,
// the error code and text; the others carry the value at the time of posting.
inline constexpr const char* kPlayerPlaybackDidFinishReasonUserInfoKey = "MediaPlayerPlaybackDidFinishReasonUserInfoKey";
inline constexpr const char* kPlayerErrorUserInfoKey = "error";          // int, negative
inline constexpr const char* kPlayerErrorMessageUserInfoKey = "message"; // text
inline constexpr const char* kPlayerLoadStateUserInfoKey = "loadState";
inline constexpr const char* kPlayerPlaybackStateUserInfoKey = "playbackState";

// Error codes in the finish notification (FFmpeg's own negative codes pass through as well).
inline constexpr int kPlayerErrorUnsupportedFormat = -1001;  // the movie-player engine got no HLS
inline constexpr int kPlayerErrorNoStreams = -1002;          // nothing decodable in the input
inline constexpr int kPlayerErrorTruncated = -1003;          // the input ended inside a packet

}  // namespace media
