#include "platform/base/Timer.h"

#include "platform/base/Dispatch.h"

namespace base {

std::shared_ptr<Timer> Timer::scheduled(double intervalSeconds, bool repeats, Callback fire, RunLoop& loop) {
    int64_t interval = secondsToMs(intervalSeconds);
    // A repeating timer of zero interval would fire forever at one instant.
    if (repeats && interval < 1) interval = 1;
    auto timer = std::make_shared<Timer>(loop, interval, repeats, std::move(fire));
    timer->arm(loop.nowMs() + interval);
    return timer;
}

Timer::Timer(RunLoop& loop, int64_t intervalMs, bool repeats, Callback fire)
    : loop_(&loop), loopLife_(loop.lifeToken()), intervalMs_(intervalMs), repeats_(repeats),
      callback_(std::move(fire)) {}

Timer::~Timer() = default;

RunLoop* Timer::liveLoop() const { return loopLife_.expired() ? nullptr : loop_; }

void Timer::arm(int64_t dueMs) {
    fireDate_ = dueMs;
    RunLoop* loop = liveLoop();
    auto self = weak_from_this().lock();
    if (!loop || !valid_ || !self) return;
    // The loop's entry holds the timer: a valid timer stays alive without an outside owner.
    timerId_ = loop->addTimerAt(dueMs, [self] { self->onDue(); });
}

void Timer::disarm() {
    RunLoop::TimerId id = timerId_;
    timerId_ = 0;
    RunLoop* loop = liveLoop();
    if (id && loop) loop->cancelTimer(id);
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    auto keepAlive = weak_from_this().lock();  // the loop's entry may hold the last reference
    disarm();
    callback_ = nullptr;
}

void Timer::setFireDateMs(int64_t dueMs) {
    if (!valid_) return;
    auto keepAlive = weak_from_this().lock();
    disarm();
    arm(dueMs);
}

void Timer::onDue() {
    auto keepAlive = weak_from_this().lock();
    timerId_ = 0;  // the loop consumed the entry
    if (!valid_) return;
    if (repeats_) {
        RunLoop* loop = liveLoop();
        int64_t now = loop ? loop->nowMs() : fireDate_;
        int64_t next = fireDate_ + intervalMs_;
        if (next <= now) next = fireDate_ + ((now - fireDate_) / intervalMs_ + 1) * intervalMs_;
        arm(next);  // before the callback, so invalidate()/setFireDateMs() inside it win
    }
    Callback cb = callback_;  // the callback may invalidate and so clear callback_
    if (cb) cb(*this);
    if (!repeats_ && valid_ && timerId_ == 0) invalidate();
}

void Timer::fire() {
    if (!valid_) return;
    auto keepAlive = weak_from_this().lock();
    Callback cb = callback_;
    if (cb) cb(*this);
    if (!repeats_) invalidate();
}

}  // namespace base
