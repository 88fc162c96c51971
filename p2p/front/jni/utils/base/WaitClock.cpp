/*
 * Waits for a deadline on a real or a manual clock. Both waits test stop before the deadline, so a
 * stop wins when both hold, and both look again about every 0.1 s. The real clock sleeps in short
 * steps, while the manual one blocks on a condition variable until advance() moves its time.
 */
#include "p2p/front/jni/utils/base/WaitClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "p2p/front/jni/utils/base/CommonUtils.h"

namespace front {
namespace {
constexpr double kStopCheckSeconds = 0.1;
}

double WaitClock::now() const { return monotonicNow(); }

bool WaitClock::waitUntil(double deadline, const std::function<bool()>& stop) {
  for (;;) {
    if (stop && stop()) return false;
    double left = deadline - now();
    if (left <= 0) return true;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, kStopCheckSeconds)));
  }
}

std::shared_ptr<WaitClock> WaitClock::monotonic() {
  static std::shared_ptr<WaitClock> clock = std::make_shared<WaitClock>();
  return clock;
}

double ManualWaitClock::now() const {
  std::lock_guard<std::mutex> g(lock_);
  return now_;
}

bool ManualWaitClock::waitUntil(double deadline, const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> l(lock_);
  ++waiters_;
  bool reached = false;
  for (;;) {
    if (stop) {
      // stop runs without the lock, since it may call now() or waiters() on this clock, which take
      // the same mutex.
      l.unlock();
      bool stopped = stop();
      l.lock();
      if (stopped) break;
    }
    if (now_ >= deadline) {
      reached = true;
      break;
    }
    changed_.wait_for(l, std::chrono::duration<double>(kStopCheckSeconds));
  }
  --waiters_;
  changed_.notify_all();
  return reached;
}

void ManualWaitClock::advance(double seconds) {
  {
    std::lock_guard<std::mutex> g(lock_);
    now_ += seconds;
  }
  changed_.notify_all();
}

int ManualWaitClock::waiters() const {
  std::lock_guard<std::mutex> g(lock_);
  return waiters_;
}

}  // namespace front
