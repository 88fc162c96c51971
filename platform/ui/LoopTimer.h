#pragma once
// A one-shot timer on the main run loop that is safe to cancel after the loop was replaced
// (tests reset the main loop between cases).
#include <cstdint>
#include <functional>
#include <memory>

namespace ui::detail {

class LoopTimer {
public:
    LoopTimer() = default;
    ~LoopTimer() { cancel(); }
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    // Replaces any pending firing.
    void start(int64_t delayMs, std::function<void()> fn);
    void cancel();
    bool isPending() const;

private:
    std::weak_ptr<void> loop_;
    uint64_t id_ = 0;
};

}  // namespace ui::detail
