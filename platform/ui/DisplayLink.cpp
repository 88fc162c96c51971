#include "platform/ui/DisplayLink.h"

#include "platform/ui/Animation.h"

namespace ui {

std::shared_ptr<DisplayLink> DisplayLink::create(Tick tick) { return std::make_shared<DisplayLink>(std::move(tick)); }

void DisplayLink::start() {
    if (running_) return;
    running_ = true;
    self_ = shared_from_this();
    startMs_ = detail::nowMs();
    slot_ = 0;
    schedule();
}

void DisplayLink::schedule() {
    // Frames sit on a fixed 60 Hz grid from the start, so rounding never drifts.
    ++slot_;
    int64_t due = startMs_ + (int64_t)(slot_ * 1000 / 60);
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_.start(due - detail::nowMs(), [weak] {
        auto self = weak.lock();
        if (!self || !self->running_) return;
        self->timestampMs_ = detail::nowMs();
        self->schedule();
        if (!self->paused) {
            ++self->frames_;
            self->tick_(*self);
        }
    });
}

void DisplayLink::invalidate() {
    running_ = false;
    timer_.cancel();
    self_.reset();
}

}  // namespace ui
