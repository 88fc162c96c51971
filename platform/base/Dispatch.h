#pragma once
// Work handed to the main loop: from any thread, now or after a delay.
#include <functional>
#include <memory>

#include "platform/base/RunLoop.h"

namespace base {

// Queues fn on the main loop; callable from any thread.
void dispatchMain(std::function<void()> fn);
// Runs fn on the main loop seconds from now (time taken at the call); callable from any thread.
void dispatchAfter(double seconds, std::function<void()> fn);
// Main thread only: a delayed call tagged with owner, so cancelPreviousPerformRequests(owner)
// drops all of them (e.g. a pending "hide controls" when the user taps again).
RunLoop::TimerId performAfterDelay(const void* owner, double seconds, std::function<void()> fn);
void cancelPreviousPerformRequests(const void* owner);
// True on the main loop's thread.
bool isMainThread();

// A block that runs the object's method while the object lives and does nothing after: for
// button targets and callbacks that must not keep their page alive.
template <typename T, typename C>
std::function<void()> weakCall(const std::shared_ptr<T>& object, void (C::*method)()) {
    std::weak_ptr<T> weak = object;
    return [weak, method] {
        if (auto strong = weak.lock()) ((*strong).*method)();
    };
}

// Seconds to whole milliseconds (negative and non-finite give 0).
int64_t secondsToMs(double seconds);

}  // namespace base
