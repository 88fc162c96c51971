#pragma once
// A per-frame callback (60 per second) on the main run loop's clock; keeps running while a
// scroll is tracked, since the loop has no modes.
#include <functional>
#include <memory>

#include "platform/ui/LoopTimer.h"

namespace ui {

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Tick = std::function<void(DisplayLink&)>;
    static std::shared_ptr<DisplayLink> create(Tick tick);
    explicit DisplayLink(Tick tick) : tick_(std::move(tick)) {}
    // Starts ticking; the loop keeps the link alive until invalidate().
    void start();
    void invalidate();
    bool isValid() const { return running_; }
    bool paused = false;
    // Clock time of the current frame in seconds, and the frame length.
    double timestamp() const { return timestampMs_ / 1000.0; }
    double duration() const { return 1.0 / 60; }
    uint64_t frameCount() const { return frames_; }

private:
    void schedule();
    Tick tick_;
    bool running_ = false;
    int64_t startMs_ = 0, timestampMs_ = 0;
    uint64_t frames_ = 0, slot_ = 0;
    std::shared_ptr<DisplayLink> self_;  // held while running
    detail::LoopTimer timer_;
};

}  // namespace ui
