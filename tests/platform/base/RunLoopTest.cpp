/*
 * Exercises the main run loop and what is built on it: timers, delayed calls, posts from other
 * threads and descriptor sources; weakCall and SerialQueue are tested without the loop. The
 * fixture installs a fresh main loop on a manual clock, so timers move only when a test advances
 * time. Calling advance on the loop stops at each due time in order, so callbacks see their own
 * due time as now. By contrast, runUntilIdle handles what is ready and leaves the clock alone.
 */
#include "platform/base/RunLoop.h"

#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/Dispatch.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/Timer.h"

using namespace base;

namespace {

// The clock starts at 1000, and note subtracts that, so "a@100" means 100 ms into the test.
// TearDown replaces the main loop, which is shared by the process, so that callbacks capturing
// this fixture are not left in it.
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ManualClock>(1000);
        RunLoop::resetMain(clock);
    }
    void TearDown() override { RunLoop::resetMain(); }
    RunLoop& loop() { return RunLoop::main(); }

    std::shared_ptr<ManualClock> clock;
    std::vector<std::string> events;
    void note(const std::string& what) { events.push_back(what + "@" + std::to_string(loop().nowMs() - 1000)); }
};

TEST_F(RunLoopTest, TimersFireInDueOrderWithTiesInSchedulingOrder) {
    Timer::scheduled(0.3, false, [&](Timer&) { note("c"); });
    Timer::scheduled(0.1, false, [&](Timer&) { note("a"); });
    Timer::scheduled(0.3, false, [&](Timer&) { note("d"); });
    Timer::scheduled(0.1, false, [&](Timer&) { note("b"); });
    loop().addTimerAfter(200, [&] { note("raw"); });

    // One millisecond short of the first due time.
    loop().advance(99);
    EXPECT_TRUE(events.empty());
    loop().advance(1000);
    EXPECT_EQ(events, (std::vector<std::string>{"a@100", "b@100", "raw@200", "c@300", "d@300"}));
    // The clock ends at the full requested time, 1000 + 99 + 1000, although the last timer was due
    // at 1300.
    EXPECT_EQ(loop().nowMs(), 2099);
    EXPECT_EQ(loop().timerCount(), 0u);
}

TEST_F(RunLoopTest, RepeatingTimerFallingBehindFiresOncePerIntervalInOrder) {
    auto repeating = Timer::scheduled(1.0, true, [&](Timer&) { note("tick"); });
    Timer::scheduled(1.5, false, [&](Timer&) { note("once"); });
    loop().advance(3500);
    EXPECT_EQ(events, (std::vector<std::string>{"tick@1000", "once@1500", "tick@2000", "tick@3000"}));
    EXPECT_EQ(repeating->fireDateMs(), 1000 + 4000);

    // Time moved by someone else: the loop catches up with one fire, not a burst.
    events.clear();
    // This moves the clock from 3500 to 8500 behind the loop's back, past the ticks due at 4000 to
    // 8000. The single late fire is stamped 8500, but the next one stays on the one-second grid at
    // 9000 instead of moving to 9500.
    clock->advance(5000);
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"tick@8500"}));
    EXPECT_EQ(repeating->fireDateMs(), 1000 + 9000);
    repeating->invalidate();
}

TEST_F(RunLoopTest, TimerInvalidatedInsideItsCallbackStopsAndIsReleased) {
    int fired = 0;
    std::weak_ptr<Timer> weak;
    {
        auto timer = Timer::scheduled(0.02, true, [&](Timer& t) {
            if (++fired == 3) t.invalidate();
            EXPECT_EQ(t.isValid(), fired < 3);
        });
        weak = timer;
    }
    // The loop keeps a valid timer alive without any outside owner.
    ASSERT_FALSE(weak.expired());
    // At 20 ms per interval there is time for 50 fires, so stopping at 3 comes from invalidate.
    // The test holds no strong reference by now, so the expired weak pointer shows that the loop
    // let go of the timer.
    loop().advance(1000);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(loop().timerCount(), 0u);
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceAndBecomesInvalid) {
    int fired = 0;
    auto timer = Timer::scheduled(2.0, false, [&](Timer& t) {
        ++fired;
        // A one-shot timer still counts as valid during its callback and turns invalid afterwards.
        EXPECT_TRUE(t.isValid());
    });
    loop().advance(1999);
    EXPECT_EQ(fired, 0);
    loop().advance(10000);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());

    // Invalidated before it is due: never fires.
    auto cancelled = Timer::scheduled(1.0, false, [&](Timer&) { ++fired; });
    cancelled->invalidate();
    loop().advance(5000);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, FireDatePausesAndResumesAndFireRunsAtOnce) {
    int fired = 0;
    auto timer = Timer::scheduled(2.0, true, [&](Timer&) { ++fired; });
    timer->setFireDateMs(Timer::kDistantFutureMs);
    loop().advance(10000);
    EXPECT_EQ(fired, 0);
    // A date in the past makes the timer due at once, so it fires without the clock moving. The
    // next regular fire is then one interval later, and the manual fire() in between does not
    // shift it: advance(2000) brings exactly one more.
    timer->setFireDateMs(Timer::kDistantPastMs);
    loop().runUntilIdle();
    EXPECT_EQ(fired, 1);
    timer->fire();  // out of schedule; the rhythm stays
    EXPECT_EQ(fired, 2);
    loop().advance(2000);
    EXPECT_EQ(fired, 3);
    timer->invalidate();
}

TEST_F(RunLoopTest, WorkPostedByATimerRunsAtThatTimersTime) {
    // The posted block has to run before the clock steps on to 200, otherwise it would be stamped
    // with the later time.
    loop().addTimerAfter(100, [&] { loop().post([&] { note("posted"); }); });
    loop().addTimerAfter(200, [&] { note("later"); });
    loop().advance(300);
    EXPECT_EQ(events, (std::vector<std::string>{"posted@100", "later@200"}));
}

TEST_F(RunLoopTest, PostFromAnotherThreadReachesTheLoopThread) {
    std::atomic<int> ran{0};
    std::thread::id ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            dispatchMain([&] {
                ranOn = std::this_thread::get_id();
                ++ran;
            });
    });
    // The limit keeps a lost wakeup from hanging the test.
    EXPECT_TRUE(loop().runUntil([&] { return ran == 100; }, 5000));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(loop().nowMs(), 1000);  // waiting in real time does not move the manual clock
}

TEST_F(RunLoopTest, RunReturnsWhenStoppedFromAnotherThread) {
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        dispatchMain([&] { posted = true; });
        // The stop may arrive before run has started or while it is blocked, and run has to return
        // in either case.
        loop().stop();
    });
    loop().run();  // blocks in poll until woken
    worker.join();
    // Stopping may leave the posted block still queued, so the queue is drained before the check.
    loop().runUntilIdle();
    EXPECT_TRUE(posted);
}

TEST_F(RunLoopTest, DispatchAfterUsesTheManualClockFromAnyThread) {
    dispatchAfter(0.5, [&] { note("main"); });
    std::thread worker([&] { dispatchAfter(0.25, [&] { note("worker"); }); });
    // After the join the request is known to have reached the loop. It is picked up with the clock
    // still at its start, which puts it at 250, ahead of the main thread's 500.
    worker.join();
    loop().runUntilIdle();  // picks up the worker's request; nothing is due yet
    EXPECT_TRUE(events.empty());
    loop().advance(600);
    EXPECT_EQ(events, (std::vector<std::string>{"worker@250", "main@500"}));
}

TEST_F(RunLoopTest, PerformRequestsCancelledByOwner) {
    int owner1 = 0, owner2 = 0;
    performAfterDelay(&owner1, 3.0, [&] { note("hide1"); });
    performAfterDelay(&owner1, 1.0, [&] { note("hide1b"); });
    performAfterDelay(&owner2, 3.0, [&] { note("hide2"); });
    // Cancelling goes by owner address and ignores the delay: both of owner1's requests go, while
    // owner2's equal 3.0 s request stays.
    cancelPreviousPerformRequests(&owner1);
    loop().advance(4000);
    EXPECT_EQ(events, (std::vector<std::string>{"hide2@3000"}));
}

TEST_F(RunLoopTest, FdSourceDeliversReadinessAndCanRemoveItselfInItsHandler) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::string got;
    int calls = 0;
    // Declared first because the handler captures it by reference and needs the value assigned
    // from addFd to remove itself.
    RunLoop::FdId id = 0;
    id = loop().addFd(p[0], POLLIN, [&](short revents) {
        ++calls;
        ASSERT_TRUE(revents & POLLIN);
        char buf[16];
        ssize_t n = ::read(p[0], buf, sizeof buf);
        got.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
        loop().removeFd(id);
    });
    // The return value tells whether any work was done: false while the pipe is empty, true once
    // the handler has run.
    EXPECT_FALSE(loop().runUntilIdle());
    ASSERT_EQ(::write(p[1], "hi", 2), 2);
    EXPECT_TRUE(loop().runUntilIdle());
    // The source is gone by now, so these bytes stay unread in the pipe and neither got nor calls
    // changes.
    ASSERT_EQ(::write(p[1], "again", 5), 5);
    loop().runUntilIdle();
    EXPECT_EQ(got, "hi");
    EXPECT_EQ(calls, 1);
    ::close(p[0]);
    ::close(p[1]);
}

TEST_F(RunLoopTest, AThrowingBlockDoesNotStopTheLoop) {
    bool after = false;
    // The exception has to be caught around each block, so that the one queued behind it still
    // runs.
    loop().post([] { throw std::runtime_error("boom"); });
    loop().post([&] { after = true; });
    loop().runUntilIdle();
    EXPECT_TRUE(after);
}

TEST_F(RunLoopTest, TimerOutlivingItsLoopIsHarmless) {
    // The local pointer keeps the timer alive past the reset. Invalidating it then has to cope
    // with its loop having been replaced, and the new loop must not have inherited it.
    auto timer = Timer::scheduled(1.0, true, [](Timer&) {});
    RunLoop::resetMain(clock);
    EXPECT_NO_FATAL_FAILURE(timer->invalidate());
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
}

TEST(WeakCallTest, CallsTheMethodOnlyWhileTheObjectLives) {
    struct Page {
        void tapped() { ++taps; }
        int taps = 0;
    };
    auto page = std::make_shared<Page>();
    std::function<void()> target = base::weakCall(page, &Page::tapped);
    target();
    EXPECT_EQ(page->taps, 1);
    EXPECT_EQ(page.use_count(), 1);  // the block does not keep it alive
    page.reset();
    target();  // gone: nothing happens
}

TEST(SerialQueueTest, RunsInOrderOffTheCallerAndHonoursSuspend) {
    std::vector<int> order;
    std::thread::id caller = std::this_thread::get_id(), worker;
    {
        SerialQueue queue("test.serial");
        queue.suspend();
        // Suspends are counted, so two of them need two resumes. The order vector has no lock:
        // this thread reads it only while the queue is held, after a sync has returned, or after
        // the queue is destroyed.
        queue.suspend();
        for (int i = 0; i < 50; ++i) queue.async([&order, i] { order.push_back(i); });
        queue.resume();
        // Still suspended once: nothing may have run.
        EXPECT_TRUE(order.empty());
        queue.resume();
        // This block waits behind the 50 queued ones, so on return order holds 0 to 49 plus the
        // nested 50, which makes 51.
        queue.sync([&] {
            worker = std::this_thread::get_id();
            queue.sync([&] { order.push_back(50); });  // from the queue itself: inline, no deadlock
        });
        EXPECT_EQ(order.size(), 51u);
        // These append 51 to 110. With 111 entries in all, each value equals its index exactly
        // when nothing was lost or reordered.
        for (int i = 0; i < 60; ++i) queue.async([&order, i] { order.push_back(51 + i); });
    }  // destruction drains the queue, then joins
    ASSERT_EQ(order.size(), 111u);
    for (int i = 0; i < 111; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(worker, caller);
}

}  // namespace
