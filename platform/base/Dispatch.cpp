#include "platform/base/Dispatch.h"

#include <cmath>

namespace base {

int64_t secondsToMs(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    double ms = std::round(seconds * 1000.0);
    return ms > 1e15 ? static_cast<int64_t>(1e15) : static_cast<int64_t>(ms);
}

void dispatchMain(std::function<void()> fn) { RunLoop::main().post(std::move(fn)); }

void dispatchAfter(double seconds, std::function<void()> fn) {
    RunLoop& loop = RunLoop::main();
    int64_t due = loop.nowMs() + secondsToMs(seconds);
    if (loop.isCurrentThread()) {
        loop.addTimerAt(due, std::move(fn));
        return;
    }
    loop.post([&loop, due, fn = std::move(fn)]() mutable { loop.addTimerAt(due, std::move(fn)); });
}

RunLoop::TimerId performAfterDelay(const void* owner, double seconds, std::function<void()> fn) {
    return RunLoop::main().addTimerAfter(secondsToMs(seconds), std::move(fn), owner);
}

void cancelPreviousPerformRequests(const void* owner) { RunLoop::main().cancelTimersOf(owner); }

bool isMainThread() { return RunLoop::main().isCurrentThread(); }

}  // namespace base
