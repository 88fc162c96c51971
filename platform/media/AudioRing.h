#pragma once
// PCM on its way from a player's audio thread to the sound device, and the audio clock it
// gives: the stream time of the sample being heard. The decode thread writes timed blocks
// (s16, interleaved) and waits while the ring is full; the device's callback pulls what it
// plays, silence while the ring is not running (paused, buffering) or runs dry. Video is
// kept in step with the clock by avDecide().
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/Clock.h"

namespace media {

class AudioRing {
public:
    // clock: where the time since the last pull is read (the real monotonic clock when null).
    AudioRing(int rate, int channels, double capacitySec = 0.5, std::shared_ptr<base::Clock> clock = nullptr);

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    size_t bytesPerSecond() const { return static_cast<size_t>(rate_) * channels_ * 2; }

    // Decode thread: appends a block whose first sample plays at stream time pts (NaN: right
    // after the previous block). Waits while the ring is full; false once cancelled.
    bool write(const uint8_t* pcm, size_t bytes, double pts);
    // Device callback: fills out with the next samples scaled by volume (0..1); silence where
    // nothing is queued or while not running, and then the clock stands still.
    void pull(uint8_t* out, size_t bytes, double volume);

    void setRunning(bool running);
    bool running() const;
    // Stream seconds of the sample heard now: the start of the last block pulled plus the
    // time since that pull, at most the block's length. NaN before any sample was pulled and
    // while the ring runs dry during play (the caller then keeps time on its own).
    double clock() const;
    // Drops what is queued and the clock (a seek); writes go on.
    void clear();
    // Wakes and refuses every write from now on (the player stops).
    void cancel();

    size_t queuedBytes() const;
    int64_t pulledBytes() const;  // real samples handed to the device so far (not silence)

private:
    struct Mark {
        int64_t position;  // byte offset in the stream written so far
        double pts;
    };
    double ptsAtLocked(int64_t position) const;

    const int rate_, channels_;
    const size_t capacity_;
    std::shared_ptr<base::Clock> clock_;

    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::deque<uint8_t> bytes_;
    std::deque<Mark> marks_;
    int64_t written_ = 0, readPos_ = 0, pulled_ = 0;
    bool running_ = false, cancelled_ = false;
    double lastPts_ = 0, heardPts_ = 0, heardSpanSec_ = 0;
    bool heard_ = false, starved_ = false;
    int64_t heardAtMs_ = 0;
};

enum class AvAction { Show, Wait, Drop };
struct AvDecision {
    AvAction action;
    double waitSec = 0;  // for Wait: how long before asking again
};
// A video frame against the audio clock: shown when its time has come, waited for when early
// (asking again at least every 10 ms, as the clock moves without telling), dropped when later
// than lateSec. A gap past jumpSec either way is a timestamp jump: shown at once.
AvDecision avDecide(double framePts, double audioClock, double lateSec = 0.04, double jumpSec = 3.0);

}  // namespace media
