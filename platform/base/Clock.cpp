#include "platform/base/Clock.h"

#include <chrono>

namespace base {

int64_t monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::nowMs() const { return monotonicMs(); }

void ManualClock::advance(int64_t ms) {
    if (ms > 0) now_.fetch_add(ms);
}

void ManualClock::set(int64_t ms) {
    int64_t cur = now_.load();
    while (ms > cur && !now_.compare_exchange_weak(cur, ms)) {
    }
}

}  // namespace base
