/*
 * Runs posted blocks, due timers and file descriptor handlers on one thread, sleeping in poll
 * between them. post puts a block in a queue under a mutex and writes to an eventfd that poll also
 * watches, which ends the sleep. Timers and descriptor sources have no lock, so they belong to the
 * loop's thread. runOnce waits and then does one pass, runUntilIdle repeats passes without
 * waiting, and advance and runUntil build on it.
 */
#include "platform/base/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/base/Log.h"

namespace base {
namespace {

// A loop that keeps finding ready work this many times in one runUntilIdle() is spinning
// (e.g. a readable fd whose handler never reads); give control back instead of hanging.
constexpr int kMaxIdlePasses = 100000;

// Keeps an exception inside the callback that threw it; escaping, it would end the pass and lose
// the blocks still waiting in drainPosted's batch.
template <typename F>
void guarded(const char* what, F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log(LogLevel::Error, std::string("run loop: ") + what + " threw: " + e.what());
    } catch (...) {
        log(LogLevel::Error, std::string("run loop: ") + what + " threw");
    }
}

std::mutex& mainMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<RunLoop>& mainSlot() {
    static std::unique_ptr<RunLoop> loop;
    return loop;
}

}  // namespace

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      thread_(std::this_thread::get_id()),
      life_(std::make_shared<int>(0)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) log(LogLevel::Error, "run loop: eventfd failed; posts from other threads wake late");
}

RunLoop::~RunLoop() {
    // Timer callbacks hold their timers; drop them before the loop goes away.
    auto timers = std::move(timers_);
    timers_.clear();
    timerKeys_.clear();
    // The callbacks die while the maps are already empty and the eventfd is still open, so a
    // captured object's destructor can cancel timers or post.
    timers.clear();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

RunLoop& RunLoop::main() {
    std::lock_guard<std::mutex> lock(mainMutex());
    auto& slot = mainSlot();
    if (!slot) slot = std::make_unique<RunLoop>();
    return *slot;
}

// References taken earlier from main() dangle after this call, since the old loop is destroyed on
// return.
void RunLoop::resetMain(std::shared_ptr<Clock> clock) {
    std::unique_ptr<RunLoop> old;
    {
        std::lock_guard<std::mutex> lock(mainMutex());
        old = std::move(mainSlot());
        mainSlot() = std::make_unique<RunLoop>(std::move(clock));
    }
    // Destroyed outside the lock: dropping timers may run destructors that post.
}

ManualClock* RunLoop::manualClock() const {
    return clock_->isManual() ? static_cast<ManualClock*>(clock_.get()) : nullptr;
}

bool RunLoop::isCurrentThread() const { return thread_.load() == std::this_thread::get_id(); }

// Called by each function that runs the loop, so the loop counts as belonging to the thread that
// ran it last.
void RunLoop::claimThread() { thread_.store(std::this_thread::get_id()); }

void RunLoop::post(std::function<void()> fn) {
    if (!fn) return;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back(std::move(fn));
    }
    // Queued first, woken second: the loop finds the block when it wakes, and a wake that comes
    // before poll starts still makes poll return at once.
    wake();
}

void RunLoop::wake() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd_, &one, sizeof one);
    (void)r;  // EAGAIN means the counter is already non-zero: the loop wakes anyway
}

void RunLoop::drainWakeFd() {
    if (wakeFd_ < 0) return;
    uint64_t value;
    // One read resets the eventfd counter to zero, however many wakes were added to it.
    ssize_t r = ::read(wakeFd_, &value, sizeof value);
    (void)r;
}

RunLoop::FdId RunLoop::addFd(int fd, short pollEvents, std::function<void(short)> handler) {
    FdId id = nextFdId_++;
    // The handler sits behind a shared pointer so that pollFds can hold it while it runs, even if
    // it removes its own source.
    fds_[id] = FdSource{fd, pollEvents, std::make_shared<std::function<void(short)>>(std::move(handler))};
    return id;
}

void RunLoop::updateFd(FdId id, short pollEvents) {
    auto it = fds_.find(id);
    if (it != fds_.end()) it->second.events = pollEvents;
}

void RunLoop::removeFd(FdId id) { fds_.erase(id); }

RunLoop::TimerId RunLoop::addTimerAt(int64_t dueMs, std::function<void()> fn, const void* owner) {
    uint64_t seq = nextTimerSeq_++;
    TimerId id = seq;
    // The sequence number breaks ties, so timers due at the same millisecond fire in the order
    // they were added.
    TimerKey key{dueMs, seq};
    timers_.emplace(key, TimerEntry{id, owner, std::move(fn)});
    timerKeys_[id] = key;
    return id;
}

RunLoop::TimerId RunLoop::addTimerAfter(int64_t delayMs, std::function<void()> fn, const void* owner) {
    return addTimerAt(nowMs() + (delayMs > 0 ? delayMs : 0), std::move(fn), owner);
}

bool RunLoop::cancelTimer(TimerId id) {
    auto it = timerKeys_.find(id);
    if (it == timerKeys_.end()) return false;
    auto node = timers_.extract(it->second);
    timerKeys_.erase(it);
    // node (and whatever the callback captured) is released here, after the maps are consistent.
    return true;
}

void RunLoop::cancelTimersOf(const void* owner) {
    if (!owner) return;
    // Ids are collected first because cancelTimer erases from the map being walked.
    std::vector<TimerId> ids;
    for (const auto& [key, entry] : timers_)
        if (entry.owner == owner) ids.push_back(entry.id);
    for (TimerId id : ids) cancelTimer(id);
}

bool RunLoop::hasTimer(TimerId id) const { return timerKeys_.count(id) != 0; }

int64_t RunLoop::nextTimerDueMs() const { return timers_.empty() ? -1 : timers_.begin()->first.first; }

bool RunLoop::drainPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // Swapping the queue out lets blocks run without the lock. A block posted by one of them
        // goes into the next batch.
        batch.swap(posted_);
    }
    for (auto& fn : batch) guarded("posted block", fn);
    workCount_ += batch.size();
    return !batch.empty();
}

bool RunLoop::fireDueTimers() {
    // Timers added while firing wait for the next pass, so a timer that re-arms itself at the
    // same instant cannot starve the rest of the loop.
    const uint64_t seqLimit = nextTimerSeq_;
    bool ran = false;
    for (;;) {
        int64_t now = nowMs();
        auto it = timers_.begin();
        while (it != timers_.end() && it->first.first <= now && it->first.second >= seqLimit) ++it;
        if (it == timers_.end() || it->first.first > now) break;
        // Taken out of both maps before it runs, so a callback that cancels its own timer just
        // gets false and one that adds timers disturbs nothing.
        auto node = timers_.extract(it);
        timerKeys_.erase(node.mapped().id);
        ran = true;
        ++workCount_;
        guarded("timer", node.mapped().fn);
    }
    return ran;
}

bool RunLoop::pollFds(int timeoutMs) {
    std::vector<pollfd> pfds;
    std::vector<FdId> ids;
    pfds.reserve(fds_.size() + 1);
    if (wakeFd_ >= 0) pfds.push_back(pollfd{wakeFd_, POLLIN, 0});
    for (const auto& [id, src] : fds_) {
        pfds.push_back(pollfd{src.fd, src.events, 0});
        ids.push_back(id);
    }
    if (pfds.empty()) return false;
    int n = ::poll(pfds.data(), pfds.size(), timeoutMs);
    if (n <= 0) {
        // A signal that interrupts poll counts as a pass without work, not as an error.
        if (n < 0 && errno != EINTR) log(LogLevel::Error, "run loop: poll failed");
        return false;
    }
    size_t first = 0;
    if (wakeFd_ >= 0) {
        if (pfds[0].revents) drainWakeFd();
        first = 1;
    }
    bool ran = false;
    for (size_t i = first; i < pfds.size(); ++i) {
        short revents = pfds[i].revents;
        if (!revents) continue;
        // ids has no entry for the wake descriptor: with it in slot 0, the source in slot 3 is
        // ids[2].
        FdId id = ids[i - first];
        auto it = fds_.find(id);
        if (it == fds_.end()) continue;  // removed by an earlier handler in this pass
        auto handler = it->second.handler;
        if (revents & POLLNVAL) {
            // A closed fd left registered would make every poll return at once.
            log(LogLevel::Warning, "run loop: fd source closed without removal; dropping it");
            // The handler, copied above, is still called once below with POLLNVAL, so its owner
            // can notice.
            fds_.erase(it);
        }
        ran = true;
        ++workCount_;
        guarded("fd handler", [&] { (*handler)(revents); });
    }
    return ran;
}

// Gives the shorter of the caller's limit and the time to the next timer, where -1 means no limit.
// With a limit of 100 and a timer due in 30 ms it gives 30; with a block queued or a timer overdue
// it gives 0.
int RunLoop::waitTimeoutMs(int maxWaitMs) const {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        if (!posted_.empty()) return 0;
    }
    int64_t wait = maxWaitMs < 0 ? -1 : maxWaitMs;
    int64_t due = nextTimerDueMs();
    if (due >= 0) {
        int64_t untilDue = due - nowMs();
        if (untilDue <= 0) return 0;
        // A manual clock does not move while we wait, so its timers give no deadline.
        if (!clock_->isManual() && (wait < 0 || untilDue < wait)) wait = untilDue;
    }
    // poll takes an int, so a timer due further off is waited for in several rounds.
    if (wait > 0x7fffffff) wait = 0x7fffffff;
    return static_cast<int>(wait);
}

bool RunLoop::runOnce(int maxWaitMs) {
    claimThread();
    bool ran = pollFds(waitTimeoutMs(maxWaitMs));
    // The |= form runs every stage even when an earlier one found work.
    ran |= drainPosted();
    ran |= fireDueTimers();
    return ran;
}

void RunLoop::run() {
    claimThread();
    while (!stopped_) runOnce(-1);
    // Cleared on the way out so the loop can run again. A stop() made before run() is therefore
    // spent on that run, which returns without a pass.
    stopped_ = false;
}

void RunLoop::stop() {
    stopped_ = true;
    wake();
}

bool RunLoop::runUntilIdle() {
    claimThread();
    bool any = false;
    for (int pass = 0; pass < kMaxIdlePasses; ++pass) {
        bool ran = drainPosted();
        ran |= fireDueTimers();
        ran |= pollFds(0);
        // Idle means one whole pass in which no stage ran anything, since each stage can create
        // work for the others.
        if (!ran) return any;
        any = true;
    }
    log(LogLevel::Warning, "run loop: still busy after many passes; returning");
    return any;
}

// With a manual clock, time stops at each due moment on the way. From 0, advance(50) with a timer
// at 30 that re-arms 10 ms later fires it at 30, 40 and 50. With a real clock it simply runs the
// loop for that long.
void RunLoop::advance(int64_t ms) {
    claimThread();
    ManualClock* manual = manualClock();
    if (!manual) {
        runUntil([] { return false; }, static_cast<int>(ms));
        return;
    }
    const int64_t target = nowMs() + (ms > 0 ? ms : 0);
    // Blocks already queued run at the old time first, so timers they add are counted from it.
    runUntilIdle();
    for (;;) {
        int64_t due = nextTimerDueMs();
        if (due < 0 || due > target) break;
        manual->set(due);
        runUntilIdle();
    }
    manual->set(target);
    runUntilIdle();
}

// The deadline uses real monotonic time even when the loop's clock is manual. done is asked only
// after the loop has gone idle, and once more at the deadline; a timeout of zero still gives one
// full round.
bool RunLoop::runUntil(const std::function<bool()>& done, int realTimeoutMs) {
    claimThread();
    const int64_t deadline = monotonicMs() + (realTimeoutMs > 0 ? realTimeoutMs : 0);
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        int64_t remaining = deadline - monotonicMs();
        if (remaining <= 0) return done();
        // Short waits so a condition set by another thread without a post is seen soon.
        int wait = static_cast<int>(remaining < 10 ? remaining : 10);
        int t = waitTimeoutMs(wait);
        // Handlers may run here; the blocks they post are picked up by runUntilIdle in the next
        // round, before done is asked again.
        pollFds(t);
    }
}

}  // namespace base
