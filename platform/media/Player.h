#pragma once
// A live-stream player over FFmpeg with the two engines the room chooses between: the
// software engine (any address FFmpeg opens: HTTP-FLV, HLS, RTMP, loopback URLs, named pipes)
// and the movie-player engine (HLS only). It demuxes on a read thread and decodes video and
// audio on threads of their own, paced by a playback clock, and posts its four notifications
// on the main run loop with itself (media::Player*) as object. The last decoded picture is
// kept for the UI to draw (see view()). With AudioOutput on, the sound plays on the device
// and its clock paces the pictures (waiting for early ones, dropping late ones); otherwise
// the player only counts the sound and a wall clock paces both.
//
// Call the player on the main thread. Notifications posted before shutdown() that have not
// been delivered yet are dropped by it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/PlayerOptions.h"
#include "platform/media/PlayerTypes.h"
#include "platform/media/VideoView.h"

namespace media {

struct PlayerStatistics {
    int64_t videoFramesDecoded = 0;
    int64_t videoFramesShown = 0;    // pictures whose time came on the playback clock
    int64_t audioFramesDecoded = 0;
    int64_t audioBytesDecoded = 0;   // resampled PCM (s16, interleaved)
    int64_t bytesRead = 0;           // demuxed packet payload
    int64_t packetsRead = 0;
    int64_t firstVideoFrameMs = -1;  // from prepareToPlay to the first decoded picture; -1 none yet
    // When the first picture was decoded, std::chrono::steady_clock nanoseconds (-1 none yet):
    // lets a caller time it from its own start without waiting on the run loop.
    int64_t firstVideoFrameSteadyNs = -1;
    int64_t stallCount = 0;          // times the buffer ran dry after playback began
    int64_t videoFramesDropped = 0;  // pictures too late for the audio clock
    double avOffsetMaxMs = 0;        // largest gap between a shown picture and the audio clock
    bool audioOutput = false;        // the sound goes to a device (AudioOutput is on and opened)
    int videoWidth = 0;
    int videoHeight = 0;
};

class Player {
public:
    // The software engine with an option set (start from PlayerOptions::defaultOptions()).
    static std::shared_ptr<Player> createSoftware(const std::string& url,
                                                  const PlayerOptions& options = PlayerOptions::defaultOptions());
    // The movie-player engine: plays HLS, finishes with an error for anything else.
    static std::shared_ptr<Player> createMoviePlayer(const std::string& url);
    static std::shared_ptr<Player> create(PlayerEngine engine, const std::string& url,
                                          const PlayerOptions& options = PlayerOptions::defaultOptions());

    // Engine-wide logging: FFmpeg's messages at this level and more severe are passed to the
    // app's log while the log report is on (default: Error level, report off).
    static void setLogLevel(PlayerLogLevel level);
    static void setLogReport(bool on);
    // Threads kept from ended plays for the next one (at most 3: a play's read, video and audio
    // threads); a kept thread's memory is already paged in, so the next first picture comes
    // sooner. They end at process exit.
    static size_t keptThreads();
    // The app's malloc policy, called first thing in main (before other threads start): heap
    // memory up to 16 MiB free stays with the process and blocks under 4 MiB come from the heap,
    // so each play's input buffers and decoder contexts reuse pages already in instead of
    // faulting in fresh zeroed ones before the first picture. Costs at most that much resident
    // memory per malloc arena that had it in use.
    static void setUpProcessMemory();

    ~Player();  // shuts down
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    PlayerEngine engine() const;
    const std::string& contentURL() const;
    std::shared_ptr<VideoView> view() const;

    void setScalingMode(ScalingMode mode);
    ScalingMode scalingMode() const;
    void setShouldAutoplay(bool autoplay);  // default true: play once prepared and buffered
    bool shouldAutoplay() const;
    void setControlStyle(ControlStyle style);
    ControlStyle controlStyle() const;

    // Opens the address on the read thread; a failure arrives as a finish with reason error.
    void prepareToPlay();
    bool isPreparedToPlay() const;
    void play();
    void pause();
    // Stops reading and decoding (threads joined, also while a read blocks); final.
    void stop();
    // Stops and releases the input; no further notifications are delivered.
    void shutdown();
    bool isPlaying() const;

    // Seconds on the playback clock from the start of the input.
    double currentPlaybackTime() const;
    // Seeks inputs of known duration (clamped to [0, duration]); ignored for live streams.
    void setCurrentPlaybackTime(double seconds);
    double duration() const;          // 0 for live streams
    double playableDuration() const;  // current time plus what is buffered
    int bufferingProgress() const;    // 0..100 while buffering, 100 otherwise

    unsigned loadState() const;  // LoadState bits
    PlaybackState playbackState() const;

    PlayerStatistics statistics() const;
    // The last decoded picture as packed RGB24; false before the first.
    bool lastFrameRGB(int& width, int& height, std::vector<uint8_t>& bytes) const;
    // The error of a finish with reason error (0 / "" otherwise).
    int lastError() const;
    std::string lastErrorMessage() const;

    struct Impl;

private:
    Player(PlayerEngine engine, const std::string& url, const PlayerOptions& options);
    std::unique_ptr<Impl> impl_;
};

}  // namespace media
