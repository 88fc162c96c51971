/*
 * Runs the task scheduler's loop on the test thread and checks timers, socket handlers, wake-ups
 * from other threads and the ways the loop ends, along with the hash table's add, remove and
 * drain. Callbacks get a plain pointer to a context on the test's stack and record what they saw
 * there. The loop runs until an atomic watch word becomes nonzero, so a test that runs it twice on
 * one word clears that word in between.
 */
#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/base/HashTable.h"

namespace front {
namespace {

// The order vector needs no lock because the callbacks that write it run inside doEventLoop on the
// test's own thread.
struct Ctx {
  LibEventTaskScheduler* sched = nullptr;
  std::vector<int> order;
  std::atomic<int> stop{0};
  int id = 0;
};

// The task carries a pointer to this struct, so it has to outlive the task's firing.
struct Fired {
  Ctx* ctx;
  int id;
};

void record(void* data) {
  auto* f = static_cast<Fired*>(data);
  f->ctx->order.push_back(f->id);
}

void stopLoop(void* data) { static_cast<Ctx*>(data)->stop.store(1); }

// Runs the loop with a deadline so a broken scheduler fails instead of hanging.
void runFor(LibEventTaskScheduler& s, Ctx& ctx, double seconds) {
  // Seconds become microseconds, so 0.3 gives 300000. The stop word stays at 1 afterwards, and the
  // caller must clear it before running the loop again.
  s.scheduleDelayedTask(int64_t(seconds * 1e6), stopLoop, &ctx);
  s.doEventLoop(&ctx.stop);
}

TEST(HashTable, AddReplacesRemoveLookupDrain) {
  HashTable t;
  int a, b;
  // add returns the value it displaces, or null for a new key. Replacing does not add an entry, so
  // two keys are counted after three adds.
  EXPECT_EQ(t.add(7, &a), nullptr);
  EXPECT_EQ(t.add(7, &b), &a);
  EXPECT_EQ(t.lookup(7), &b);
  EXPECT_EQ(t.lookup(8), nullptr);
  t.add(9, &a);
  EXPECT_EQ(t.count(), 2u);
  EXPECT_TRUE(t.remove(9));
  EXPECT_FALSE(t.remove(9));
  HashTable::Key k;
  void* v;
  // removeNext takes out one entry per call and returns false once the table is empty, which lets
  // a loop drain it.
  ASSERT_TRUE(t.removeNext(&k, &v));
  EXPECT_EQ(k, 7u);
  EXPECT_FALSE(t.removeNext(&k, &v));
}

TEST(LibEventTaskScheduler, DelayedTasksFireInOrderAndCancelledOnesNever) {
  LibEventTaskScheduler s;
  Ctx ctx;
  Fired f[6] = {{&ctx, 0}, {&ctx, 1}, {&ctx, 2}, {&ctx, 3}, {&ctx, 4}, {&ctx, 5}};
  s.scheduleDelayedTask(60000, record, &f[3]);
  s.scheduleDelayedTask(-5, record, &f[0]);  // negative: next pass
  s.scheduleDelayedTask(20000, record, &f[1]);
  TaskToken cancelled = s.scheduleDelayedTask(30000, record, &f[4]);
  // This task would run at 10 ms, ahead of most others. Moving it to 80 ms puts its id 5 last, so
  // a leftover of the first schedule would show in the order.
  TaskToken moved = s.scheduleDelayedTask(10000, record, &f[5]);
  s.scheduleDelayedTask(40000, record, &f[2]);
  s.unscheduleDelayedTask(cancelled);
  // Cancelling takes the token by reference and sets it to 0, so the caller's variable no longer
  // names a task.
  EXPECT_EQ(cancelled, 0u);
  s.rescheduleDelayedTask(moved, 80000, record, &f[5]);
  runFor(s, ctx, 0.3);
  EXPECT_EQ(ctx.order, (std::vector<int>{0, 1, 2, 3, 5}));
  EXPECT_EQ(s.pendingTaskCount(), 0u);
}

TEST(LibEventTaskScheduler, TokensAreNeverReused) {
  LibEventTaskScheduler s;
  Ctx ctx;
  Fired f{&ctx, 1};
  TaskToken first = s.scheduleDelayedTask(0, record, &f);
  TaskToken stale = first;
  runFor(s, ctx, 0.05);
  ASSERT_EQ(ctx.order.size(), 1u);
  // The record is recycled for the next task; the spent token must not reach it.
  Fired g{&ctx, 2};
  TaskToken second = s.scheduleDelayedTask(10000, record, &g);
  EXPECT_NE(second, first);
  // The copy still holds the spent value of the first task. If it reached the recycled record,
  // task 2 would be cancelled and missing from the order.
  s.unscheduleDelayedTask(stale);
  TaskToken none = 0;
  // A zero token names no task, and cancelling it leaves the pending one alone.
  s.unscheduleDelayedTask(none);
  ctx.stop = 0;
  runFor(s, ctx, 0.1);
  EXPECT_EQ(ctx.order, (std::vector<int>{1, 2}));
}

// Passed to the handler as its data pointer. The received text gathers across calls, since a
// stream socket may deliver "hello" in one part or two.
struct Reader {
  LibEventTaskScheduler* sched;
  int fd;
  std::string got;
  std::atomic<int>* stop;
  int calls = 0;
  int lastMask = 0;
};

void onReadable(void* data, int mask) {
  auto* r = static_cast<Reader*>(data);
  ++r->calls;
  r->lastMask = mask;
  char buf[64];
  ssize_t n = read(r->fd, buf, sizeof buf);
  if (n > 0) r->got.append(buf, size_t(n));
  if (r->got == "hello") {
    // Turning itself off from inside its own handler.
    r->sched->turnOffBackgroundReadHandling(r->fd);
    r->stop->store(1);
  }
}

void replacementHandler(void*, int) { FAIL() << "the first handler should have been replaced"; }

TEST(LibEventTaskScheduler, ReadHandlerOnLoopbackSocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  LibEventTaskScheduler s;
  Ctx ctx;
  Reader r{&s, sv[0], "", &ctx.stop};
  s.turnOnBackgroundReadHandling(-1, onReadable, &r);  // ignored
  // The second registration on the same descriptor replaces the first, and the replaced handler
  // fails the test if it is called.
  s.turnOnBackgroundReadHandling(sv[0], replacementHandler, &r);
  s.turnOnBackgroundReadHandling(sv[0], onReadable, &r);
  std::thread writer([&] {
    ASSERT_EQ(write(sv[1], "hel", 3), 3);
    // The pause makes two separate deliveries likely, but the result does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(sv[1], "lo", 2), 2);
  });
  // The reader normally stops the loop long before this fires. The task is then still queued
  // during the later 50-ms run, which ends well ahead of its 3 seconds.
  s.scheduleDelayedTask(3000000, stopLoop, &ctx);  // deadline
  s.doEventLoop(&ctx.stop);
  writer.join();
  EXPECT_EQ(r.got, "hello");
  EXPECT_EQ(r.lastMask, SOCKET_READABLE);
  // Off: more data does not call the handler.
  int calls = r.calls;
  // The byte stays unread in the socket, so a handler that was still registered would be called.
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  ctx.stop = 0;
  runFor(s, ctx, 0.05);
  EXPECT_EQ(r.calls, calls);
  close(sv[0]);
  close(sv[1]);
}

struct CrossThread {
  std::atomic<int> fired{0};
  std::atomic<int> stop{0};
};

void countAndStop(void* data) {
  auto* c = static_cast<CrossThread*>(data);
  // Four producers schedule 25 tasks apiece, and the hundredth one to run stops the loop.
  if (++c->fired == 100) c->stop.store(1);
}

void mustNotRun(void*) { ADD_FAILURE() << "a cancelled task ran"; }

TEST(LibEventTaskScheduler, SchedulingFromOtherThreadsWakesTheLoop) {
  LibEventTaskScheduler s;
  CrossThread c;
  double t0 = monotonicNow();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        TaskToken never = s.scheduleDelayedTask(50000, mustNotRun, nullptr);
        s.scheduleDelayedTask(0, countAndStop, &c);
        // The 50-ms task is cancelled from the producer's thread while the loop may be busy, which
        // tests cancelling against a running loop.
        s.unscheduleDelayedTask(never);
      }
    });
  // The loop runs here while the producers schedule; only wake-ups (not the 1-s tick) make it fast.
  s.doEventLoop(&c.stop);
  for (auto& t : producers) t.join();
  EXPECT_EQ(c.fired.load(), 100);
  // The limit lies below the 1-s tick, so a loop that noticed new tasks just on its tick would
  // miss it.
  EXPECT_LT(monotonicNow() - t0, 0.9);
  // Let any wrongly kept 50-ms timers come due.
  Ctx ctx;
  runFor(s, ctx, 0.12);
}

TEST(LibEventTaskScheduler, LoopExitsOnItsWatchWord) {
  std::atomic<int> own{0};
  // The word given to the constructor decides isRunning, and the one given to doEventLoop ends
  // that loop. They are separate: own stays 0 while watch stops the loop.
  LibEventTaskScheduler s(&own);
  EXPECT_EQ(s.isRunning(), 1);
  std::atomic<int> watch{0};
  // Without a wake-up the 1-s tick notices the word.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watch.store(1);
  });
  double t0 = monotonicNow();
  s.doEventLoop(&watch);
  double took = monotonicNow() - t0;
  setter.join();
  EXPECT_GE(took, 0.09);
  // The word is set after 100 ms and the next tick can be up to a second later, so 1.6 leaves
  // about half a second of slack.
  EXPECT_LT(took, 1.6);
  // With a wake-up it is at once.
  watch = 0;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The word must be set before the wake-up, or the loop could wake, find it still 0 and wait
    // for the next tick.
    watch.store(1);
    s.wakeUp();
  });
  t0 = monotonicNow();
  s.doEventLoop(&watch);
  waker.join();
  EXPECT_LT(monotonicNow() - t0, 0.5);
  own = 1;
  EXPECT_EQ(s.isRunning(), 0);
  EXPECT_EQ(LibEventTaskScheduler().isRunning(), 1);
}

void rawHandler(int fd, short, void* arg) {
  char c;
  (void)read(fd, &c, 1);
  // The test supplies no argument when it adds the handler. The scheduler passes the event itself,
  // so the handler can delete it.
  auto* ev = static_cast<struct event*>(arg);
  event_del(ev);
}

TEST(LibEventTaskScheduler, RawHandlerGetsItsOwnEvent) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  LibEventTaskScheduler s;
  EXPECT_EQ(s.addRawHandler(-1, EV_READ, rawHandler), nullptr);
  struct event* ev = s.addRawHandler(sv[0], EV_READ, rawHandler);
  ASSERT_NE(ev, nullptr);
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  Ctx ctx;
  runFor(s, ctx, 0.05);
  EXPECT_FALSE(event_pending(ev, EV_READ, nullptr));  // the handler received itself and deleted it
  // The event belongs to the caller and is freed while the scheduler whose loop it was added to
  // still exists.
  event_free(ev);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
}  // namespace front
