/*
 * Checks that the UICallBack queue hands pushed events to an application callback on its own
 * thread, in push order, once each, and that nothing queued at a stop arrives later. Every test
 * goes through one process-wide queue and one shared record, so the fixture stops the queue and
 * empties the record before each test. Tests push, wait on the record's condition variable, then
 * compare a snapshot of the events. A hook lets a test hold the callback thread at a chosen event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/base/Lock.h"
#include "p2p/core/services/UICallBack.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Delivered {
    int id;
    int result;
    // Keeps a null text apart from an empty one, since both are stored as "".
    bool hasText;
    std::string text;
};

// The callback is a plain function; it reports into this shared record.
struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Delivered> events;
    std::function<void(UICallBackMsg*)> hook;  // runs before recording, on the callback thread
} g_record;

void RecordingCallback(UICallBackMsg* msg) {
    std::function<void(UICallBackMsg*)> hook;
    {
        std::lock_guard<std::mutex> lock(g_record.mutex);
        // Copied out so that it runs with the mutex free; a hook that blocks would otherwise hold
        // up WaitForEvents and Events.
        hook = g_record.hook;
    }
    if (hook) hook(msg);
    std::lock_guard<std::mutex> lock(g_record.mutex);
    g_record.events.push_back({msg->id, msg->result, msg->text != nullptr, msg->text ? msg->text : ""});
    g_record.changed.notify_all();
}

// Returns at once if enough events are already there and false on time-out. More than count also
// passes, so tests check the exact size separately.
bool WaitForEvents(size_t count, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(g_record.mutex);
    return g_record.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return g_record.events.size() >= count; });
}

std::vector<Delivered> Events() {
    std::lock_guard<std::mutex> lock(g_record.mutex);
    return g_record.events;
}

class CallbackQueue : public ::testing::Test {
protected:
    void SetUp() override {
        // Earlier tests in this process may have left events queued while the queue was stopped.
        UICallBack::Instance()->Stop();
        {
            std::lock_guard<std::mutex> lock(g_record.mutex);
            g_record.events.clear();
            g_record.hook = nullptr;
        }
        UICallBack::SetEventCallback(&RecordingCallback);
        queue = UICallBack::Instance();
    }
    void TearDown() override {
        // Stopped before the callback and the hook are taken away, the reverse of the set-up
        // order.
        queue->Stop();
        UICallBack::SetEventCallback(nullptr);
        std::lock_guard<std::mutex> lock(g_record.mutex);
        g_record.hook = nullptr;
    }
    UICallBack* queue = nullptr;
};

TEST_F(CallbackQueue, ThreeThreadsArriveInPushOrderEachOnce) {
    ASSERT_EQ(queue->Start(), 1);
    constexpr int kPerThread = 200;
    std::vector<std::thread> producers;
    for (int t = 1; t <= 3; ++t) {
        producers.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                UICallBack::Instance()->Push(t, i, text.c_str());
            }
        });
    }
    for (auto& p : producers) p.join();
    // Pushed only after the joins, so this event must come last, as number 601.
    UICallBack::Instance()->Push(4, 7, nullptr);
    ASSERT_TRUE(WaitForEvents(3 * kPerThread + 1));

    // The result expected next from each producer, starting at 0 for a new id. Producers may
    // interleave freely, but a gap or repeat within one fails: after result 5 the entry is 6, so a
    // second 5 mismatches.
    std::map<int, int> next;
    auto events = Events();
    ASSERT_EQ(events.size(), size_t(3 * kPerThread + 1));
    for (const auto& e : events) {
        if (e.id == 4) {
            EXPECT_FALSE(e.hasText);
            EXPECT_EQ(e.result, 7);
            continue;
        }
        EXPECT_EQ(e.result, next[e.id]) << "thread " << e.id;
        EXPECT_EQ(e.text, "t" + std::to_string(e.id) + "-" + std::to_string(e.result));
        next[e.id] = e.result + 1;
    }
    for (int t = 1; t <= 3; ++t) EXPECT_EQ(next[t], kPerThread);
    EXPECT_EQ(events.back().id, 4);  // pushed after all others
}

TEST_F(CallbackQueue, NothingQueuedAtStopIsDeliveredLater) {
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    std::atomic<bool> inCallback{false};
    {
        std::lock_guard<std::mutex> lock(g_record.mutex);
        g_record.hook = [&](UICallBackMsg* msg) {
            if (msg->id != 1) return;
            // Set before blocking, so the test knows event 1 has left the queue and is being
            // delivered.
            inCallback = true;
            std::unique_lock<std::mutex> gate(gateMutex);
            gateOpened.wait(gate, [&] { return open; });
        };
    }
    ASSERT_EQ(queue->Start(), 1);
    queue->Push(1, 0, "first");
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!inCallback && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(inCallback);

    for (int i = 2; i <= 6; ++i) queue->Push(i, 0, "queued while the app is busy");
    // The gate is still shut here, so Stop has to return while the callback is blocked; waiting
    // for the callback to end would hang the test.
    EXPECT_EQ(queue->Stop(), 1);
    EXPECT_EQ(queue->QueuedCount(), 0u);
    queue->Push(9, 0, "after stop");
    {
        std::lock_guard<std::mutex> gate(gateMutex);
        open = true;
    }
    gateOpened.notify_all();

    // A time-out is the expected outcome: event 1 is recorded once its hook returns, and a second
    // event must not follow within 400 ms.
    EXPECT_FALSE(WaitForEvents(2, 400));
    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 1);
    EXPECT_EQ(queue->QueuedCount(), 0u);  // the ending thread freed what came after Stop
}

TEST_F(CallbackQueue, CallbackMayCallTheEngineBack) {
    // The engine pushes while holding its API lock; the app's callback takes that lock (closing
    // the channel, say) and pushes again itself.
    CLock apiLock;
    std::atomic<bool> entered{false};
    {
        std::lock_guard<std::mutex> lock(g_record.mutex);
        g_record.hook = [&](UICallBackMsg* msg) {
            if (msg->id != 1001) return;
            // Set before taking the lock, because the test holds that lock while it polls this
            // flag.
            entered = true;
            CAutoLock api(&apiLock);
            UICallBack::Instance()->Push(5, 0, "from the callback");
        };
    }
    ASSERT_EQ(queue->Start(), 1);
    {
        CAutoLock api(&apiLock);
        queue->Push(1001, 0, "http://127.0.0.1/live/stream.flv");
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!entered && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(entered);
        // Queued before the lock is released, thus ahead of the hook's own push: the order is
        // 1001, 1000, 5.
        queue->Push(1000, 0, "pushed while the callback waits for the API lock");
    }
    ASSERT_TRUE(WaitForEvents(3));
    auto events = Events();
    EXPECT_EQ(events[0].id, 1001);
    EXPECT_EQ(events[1].id, 1000);
    EXPECT_EQ(events[2].id, 5);
}

}  // namespace

TEST_F(CallbackQueue, QuickRestartsEachDeliverTheirEventWithoutATimeOut) {
    // An idle thread waits with no time-out, so a wake taken by the thread of the generation
    // before would leave the event undelivered for good.
    for (int round = 0; round < 40; ++round) {
        queue->Stop();
        ASSERT_EQ(queue->Start(), 1);
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the new thread idle first
        queue->Push(round, round, nullptr);
        // The record is not cleared between rounds, so round 0 waits for one event and round 39
        // for 40.
        ASSERT_TRUE(WaitForEvents(size_t(round) + 1)) << "round " << round;
    }
    auto events = Events();
    ASSERT_EQ(events.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(events[size_t(i)].id, i);
}
