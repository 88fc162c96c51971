#pragma once
// A wake-up for a thread that waits for other threads' work: the waiter rechecks its condition
// whenever a worker calls notify(), and at the latest after its poll interval, so a change that
// nobody signals (a stop flag) is still seen in time.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace front {

class WakeSignal {
 public:
  void notify() {
    { std::lock_guard<std::mutex> g(m_); ++generation_; }
    cv_.notify_all();
  }

  // Returns when `done()` holds, a notify() came, or `seconds` passed (at most `maxMs`).
  template <class Done>
  void wait(double seconds, int maxMs, Done done) {
    auto limit = std::chrono::duration<double>(seconds);
    auto cap = std::chrono::milliseconds(maxMs);
    auto span = limit < cap ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit)
                            : std::chrono::duration_cast<std::chrono::steady_clock::duration>(cap);
    if (span.count() <= 0) return;
    std::unique_lock<std::mutex> lock(m_);
    const unsigned long long seen = generation_;
    cv_.wait_for(lock, span, [&] { return generation_ != seen || done(); });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  unsigned long long generation_ = 0;
};

}  // namespace front
