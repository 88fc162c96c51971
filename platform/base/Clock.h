#pragma once
// Monotonic millisecond time for the run loop; tests drive a ManualClock instead of sleeping.
#include <atomic>
#include <cstdint>

namespace base {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary origin.
    virtual int64_t nowMs() const = 0;
    // True when time only moves on request (the run loop then never waits on it).
    virtual bool isManual() const { return false; }
};

class SystemClock : public Clock {
public:
    int64_t nowMs() const override;
};

// Time that stands still until a test moves it. Safe to read from any thread.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t nowMs() const override { return now_.load(); }
    bool isManual() const override { return true; }
    // Moves time forward by ms (negative values are ignored: the clock is monotonic).
    void advance(int64_t ms);
    // Sets the time; never moves it backwards.
    void set(int64_t ms);

private:
    std::atomic<int64_t> now_;
};

// Real monotonic milliseconds, independent of any loop's clock.
int64_t monotonicMs();

}  // namespace base
