#pragma once
// The clock the front client's request threads wait on (the tracker's 16-s heartbeat and peer
// requests): seconds that never step, and waits that end at a deadline or as soon as a stop
// condition holds (checked at least every 100 ms). Tests use the manual clock and move it
// forward, so a 16-s cycle is tested without waiting 16 s.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace front {

class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual double now() const;
  // True when the deadline was reached, false when `stop` ended the wait first.
  virtual bool waitUntil(double deadline, const std::function<bool()>& stop);
  bool waitFor(double seconds, const std::function<bool()>& stop) { return waitUntil(now() + seconds, stop); }

  // The process's monotonic clock.
  static std::shared_ptr<WaitClock> monotonic();
};

class ManualWaitClock : public WaitClock {
 public:
  double now() const override;
  bool waitUntil(double deadline, const std::function<bool()>& stop) override;
  // Moves the clock and wakes every waiter.
  void advance(double seconds);
  // Threads waiting right now (tests wait for a thread to reach its wait before advancing).
  int waiters() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  double now_ = 1000.0;
  int waiters_ = 0;
};

}  // namespace front
