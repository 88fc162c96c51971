#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"
#include "p2p/core/base/tamm_event.h"
#include "p2p/core/base/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(CLock, IsRecursiveAndFreeAfterMatchingUnlocks) {
    CLock lock;
    ASSERT_EQ(lock.Lock(), 0);
    ASSERT_EQ(lock.Lock(), 0);
    {
        CAutoLock again(&lock);  // a third level on the same thread
    }
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);

    std::atomic<bool> taken{false};
    std::thread other([&] {
        CAutoLock guard(&lock);
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(CLock, SerialisesThreads) {
    CLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CAutoLock guard(&lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(CMutexGuard, UnlocksOnlyWhatItLocked) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    {
        CMutexGuard guard(&mutex);  // never locked
    }
    ASSERT_EQ(pthread_mutex_trylock(&mutex), 0);  // untouched: still free
    pthread_mutex_unlock(&mutex);
    {
        CMutexGuard guard(&mutex);
        ASSERT_EQ(guard.Lock(), 0);
    }
    EXPECT_EQ(pthread_mutex_trylock(&mutex), 0);
    pthread_mutex_unlock(&mutex);
    CMutexGuard none(nullptr);
    EXPECT_EQ(none.Lock(), -1);
    pthread_mutex_destroy(&mutex);
}

TEST(ThreadEvent, TimedWaitTimesOutWith60) {
    CThreadEvent event;
    auto start = Clock::now();
    EXPECT_EQ(event.Wait(300), TAMM_WAIT_TIMEOUT);
    EXPECT_EQ(TAMM_WAIT_TIMEOUT, 60);
    long long waited = msSince(start);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 3000);
}

TEST(ThreadEvent, SetDuringTheWaitWakesTheWaiter) {
    CThreadEvent event;
    std::atomic<int> result{-2};
    std::atomic<bool> done{false};
    auto start = Clock::now();
    std::thread waiter([&] {
        result = event.Wait(5000);
        done = true;
    });
    // A set that finds no waiter is lost, so keep setting until the waiter has woken.
    while (!done && msSince(start) < 5000) {
        EXPECT_EQ(event.Set(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_LT(msSince(start), 4000);
}

TEST(ThreadEvent, RawFunctionsResetAndCopy) {
    ThreadEvent event;
    ASSERT_EQ(TammCreateThreadEvent(&event), 0);
    EXPECT_EQ(TammResetThreadEvent(&event), 0);
    pthread_cond_t* cond = nullptr;
    pthread_mutex_t* mutex = nullptr;
    EXPECT_EQ(TammCopyThreadEvent(&event, &cond, &mutex), 0);
    EXPECT_EQ(cond, &event.cond);
    EXPECT_EQ(mutex, &event.mutex);
    EXPECT_EQ(TammCopyThreadEvent(&event, nullptr, &mutex), -1);
    EXPECT_EQ(TammWaitSingleThreadEvent(&event, 20), TAMM_WAIT_TIMEOUT);
    EXPECT_EQ(TammDestroyThreadEvent(&event), 0);
}

struct Counted : RefCountedObject {
    explicit Counted(std::atomic<int>* deletions) : m_deletions(deletions) {}
    ~Counted() override { ++*m_deletions; }
    std::atomic<int>* m_deletions;
};

TEST(RefCountedObject, ConcurrentLastReleasesDeleteOnce) {
    std::atomic<int> deletions{0};
    const int rounds = 1000;
    for (int i = 0; i < rounds; ++i) {
        auto* object = new Counted(&deletions);
        object->AddRef();  // two references, released at once by two threads
        std::atomic<int> ready{0};
        auto release = [&] {
            ++ready;
            while (ready < 2) {
            }
            object->Release();
        };
        std::thread a(release), b(release);
        a.join();
        b.join();
    }
    EXPECT_EQ(deletions.load(), rounds);
}

TEST(AutoPtr, RawAssignmentTakesOverAndCopiesAddReferences) {
    std::atomic<int> deletions{0};
    auto* first = new Counted(&deletions);
    {
        AutoPtr<Counted> p(first);  // takes the creator's reference
        EXPECT_EQ(first->RefCount(), 1);
        p = first;  // the held pointer again: nothing changes
        EXPECT_EQ(first->RefCount(), 1);
        {
            AutoPtr<Counted> copy = p;
            EXPECT_EQ(first->RefCount(), 2);
        }
        EXPECT_EQ(first->RefCount(), 1);
        auto* second = new Counted(&deletions);
        p = second;  // releases the old object once
        EXPECT_EQ(deletions.load(), 1);
        EXPECT_EQ(p.Get(), second);
    }
    EXPECT_EQ(deletions.load(), 2);

    int64_t counter = 5;
    EXPECT_EQ(TammInterlockedIncrement(&counter), 0);
    EXPECT_EQ(TammInterlockedDecrement(&counter), 0);
    EXPECT_EQ(TammInterlockedDecrement(&counter), 0);
    EXPECT_EQ(counter, 4);
}

TEST(HASH, OrdersByUnsignedBytes) {
    HASH zero, low, high, highLast;
    EXPECT_TRUE(zero.IsZero());
    low.data[0] = 0x7F;
    high.data[0] = 0x80;  // unsigned: above 0x7F
    highLast = high;
    highLast.data[19] = 1;
    const HASH* ordered[] = {&zero, &low, &high, &highLast};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(*ordered[i] < *ordered[j], i < j) << i << " " << j;
        }
    }
    highLast.Clear();
    EXPECT_EQ(highLast, zero);
}

void* storeArgument(void* arg) {
    *static_cast<int*>(arg) = 42;
    return arg;
}

TEST(Threads, CreateJoinAndTicks) {
    int value = 0;
    pthread_t handle{};
    ASSERT_EQ(TammCreateThread(&handle, storeArgument, &value), 0);
    void* exitValue = nullptr;
    EXPECT_EQ(TammJoinThread(handle, &exitValue), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(exitValue, &value);
    EXPECT_EQ(TammJoinThread(0, nullptr), 0);

    pthread_t handles[3] = {};
    int values[3] = {};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(TammCreateThread(&handles[i], storeArgument, &values[i]), 0);
    EXPECT_EQ(TammJoinThreads(3, handles), 0);  // the unset third handle is skipped
    EXPECT_EQ(values[1], 42);

    uint64_t before = TammGetTickCount();
    TammSleep(20);
    EXPECT_GE(TammGetTickCount() - before, 19u);

    TammUseManualTick(1000);
    EXPECT_EQ(TammGetTickCount(), 1000u);
    TammAdvanceManualTick(30000);
    EXPECT_EQ(TammGetTickCount(), 31000u);
    TammSetTickSource(nullptr);
    EXPECT_GE(TammGetTickCount(), before);

    uint64_t us = 0;
    EXPECT_EQ(TammGetTimeUs(&us), 0);
    EXPECT_GT(us, 1500000000ull * 1000000ull);  // wall clock: after 2017
}

}  // namespace
