#pragma once
// The main thread's event loop: posted blocks, timers and file-descriptor sources (poll()).
// Other threads may only post() and stop(); everything else belongs to the loop's thread.
// Tests swap the main loop for one on a ManualClock and drive it with runUntilIdle()/advance().
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/Clock.h"

namespace base {

class RunLoop {
public:
    using FdId = uint64_t;
    using TimerId = uint64_t;

    // A loop on the given clock (system clock when null).
    explicit RunLoop(std::shared_ptr<Clock> clock = nullptr);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process's main loop, created on first use on the system clock.
    static RunLoop& main();
    // Replaces the main loop with a fresh one (tests: pass a ManualClock). Call on the main
    // thread while no other thread is posting; references to the old loop become invalid.
    static void resetMain(std::shared_ptr<Clock> clock = nullptr);

    Clock& clock() const { return *clock_; }
    std::shared_ptr<Clock> clockPtr() const { return clock_; }
    int64_t nowMs() const { return clock_->nowMs(); }
    // The ManualClock behind this loop, or null on a real clock.
    ManualClock* manualClock() const;
    // True on the thread that owns the loop (the creator, or the last one to run it).
    bool isCurrentThread() const;
    // Expires when the loop is destroyed; lets objects that outlive it (timers) stop using it.
    std::weak_ptr<void> lifeToken() const { return life_; }

    // Thread-safe: queues fn and wakes the loop.
    void post(std::function<void()> fn);

    // Watches fd for poll() events (POLLIN/POLLOUT); the handler gets the revents.
    // Removing a source (even from inside its own handler) is always safe.
    FdId addFd(int fd, short pollEvents, std::function<void(short revents)> handler);
    void updateFd(FdId id, short pollEvents);
    void removeFd(FdId id);

    // Low-level one-shot timers in the loop's clock; Timer and dispatchAfter build on these.
    // Timers fire in due-time order, ties in the order they were added.
    // owner tags the timer for cancelTimersOf (may be null).
    TimerId addTimerAt(int64_t dueMs, std::function<void()> fn, const void* owner = nullptr);
    TimerId addTimerAfter(int64_t delayMs, std::function<void()> fn, const void* owner = nullptr);
    // Returns false when the timer already fired or was cancelled.
    bool cancelTimer(TimerId id);
    void cancelTimersOf(const void* owner);
    bool hasTimer(TimerId id) const;
    // Due time of the earliest timer, or -1 when there is none.
    int64_t nextTimerDueMs() const;
    size_t timerCount() const { return timers_.size(); }
    // Posted blocks, timers and fd handlers run so far (a window redraws after loop work).
    uint64_t workCount() const { return workCount_; }

    // Runs until stop(); waits on fds and the clock (a manual clock never moves here).
    void run();
    // Thread-safe: makes run() return after the current step. A stop that comes before run()
    // starts is not lost: that run() returns after one step.
    void stop();
    // One step: waits up to maxWaitMs (-1: until the next timer or forever) for something
    // to do, then runs what is ready. Returns true if anything ran.
    bool runOnce(int maxWaitMs);
    // Runs posted blocks, due timers and ready fds until nothing is ready. Never waits and
    // never moves the clock. Returns true if anything ran.
    bool runUntilIdle();
    // Manual clock: steps time forward to now+ms, firing each due timer at its own time in
    // order, with posted work and ready fds run in between. On a real clock it runs the loop
    // in real time for ms.
    void advance(int64_t ms);
    // Runs in real time until done() holds or realTimeoutMs passes (for tests waiting on
    // real sockets or threads). A manual clock is not moved. Returns done()'s last answer.
    bool runUntil(const std::function<bool()>& done, int realTimeoutMs);

private:
    struct FdSource {
        int fd;
        short events;
        std::shared_ptr<std::function<void(short)>> handler;
    };
    struct TimerEntry {
        TimerId id;
        const void* owner;
        std::function<void()> fn;
    };
    using TimerKey = std::pair<int64_t, uint64_t>;  // due time, sequence

    bool drainPosted();
    bool fireDueTimers();
    bool pollFds(int timeoutMs);
    int waitTimeoutMs(int maxWaitMs) const;
    void claimThread();
    void wake();
    void drainWakeFd();

    std::shared_ptr<Clock> clock_;
    std::atomic<std::thread::id> thread_;
    std::shared_ptr<void> life_;
    int wakeFd_ = -1;

    mutable std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;

    std::map<FdId, FdSource> fds_;
    FdId nextFdId_ = 1;

    std::map<TimerKey, TimerEntry> timers_;
    std::unordered_map<TimerId, TimerKey> timerKeys_;
    uint64_t nextTimerSeq_ = 1;

    std::atomic<bool> stopped_{false};
    uint64_t workCount_ = 0;
};

}  // namespace base
