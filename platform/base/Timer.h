#pragma once
// A one-shot or repeating timer on a run loop. The loop holds the timer while it is valid, so
// callers may keep only a weak reference; invalidate() is safe from inside its own callback.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/RunLoop.h"

namespace base {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;
    // Fire dates for pausing (far future) and resuming at once (far past).
    static constexpr int64_t kDistantFutureMs = INT64_MAX / 4;
    static constexpr int64_t kDistantPastMs = INT64_MIN / 4;

    // Schedules a timer that first fires intervalSeconds from now. A repeating timer keeps
    // its rhythm: each fire is one interval after the previous due time (missed intervals
    // under a real clock are skipped, not bunched).
    static std::shared_ptr<Timer> scheduled(double intervalSeconds, bool repeats, Callback fire,
                                            RunLoop& loop = RunLoop::main());
    ~Timer();

    void invalidate();
    bool isValid() const { return valid_; }
    // Runs the callback now; a one-shot timer is then invalidated, a repeating one keeps its schedule.
    void fire();

    // Next due time in the loop's clock.
    int64_t fireDateMs() const { return fireDate_; }
    // Moves the next fire (kDistantFutureMs pauses, kDistantPastMs or now fires on the next pass).
    void setFireDateMs(int64_t dueMs);
    int64_t intervalMs() const { return intervalMs_; }
    bool repeats() const { return repeats_; }

    Timer(RunLoop& loop, int64_t intervalMs, bool repeats, Callback fire);  // use scheduled()

private:
    void arm(int64_t dueMs);
    void disarm();
    void onDue();
    RunLoop* liveLoop() const;

    RunLoop* loop_;
    std::weak_ptr<void> loopLife_;
    int64_t intervalMs_;
    bool repeats_;
    Callback callback_;
    bool valid_ = true;
    int64_t fireDate_ = 0;
    RunLoop::TimerId timerId_ = 0;
};

}  // namespace base
