// Pending-send buffer, speed window, rate-limit queues and DNS cache.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/net/DNSCache.h"
#include "p2p/core/net/MsgLimitLayer.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/net/TcpPendingBuffer.h"
#include "p2p/core/base/thread.h"

namespace {

// Every test that moves the engine clock gives it back.
struct ManualClock {
    explicit ManualClock(uint64_t start) { TammUseManualTick(start); }
    ~ManualClock() { TammSetTickSource(nullptr); }
    void advance(uint64_t ms) { TammAdvanceManualTick(ms); }
};

TEST(CTcpPendingBuffer, GrowthAndRefusalArithmetic) {
    std::vector<uint8_t> bytes(300000, 0x5A);
    struct Step {
        const char* what;
        bool behind;      // queue behind pending bytes (else: the remainder of a fresh send)
        uint32_t n;
        int result;
        uint32_t length;  // pending after the step
        uint32_t capacity;
    };
    // One buffer through the steps in order.
    const Step steps[] = {
        {"100000 sent, 30000 left at once: the rest exactly", false, 70000, 70000, 70000, 70000},
        {"200000 more would need 270336: refused, nothing queued", true, 200000, -1, 70000, 70000},
        {"1000 more grows to the next 1 KB step", true, 1000, 1000, 71000, 71680},
        {"up to the last step below 256 KB", true, 190000, 190000, 261000, 261120},
        {"one more step would reach 256 KB", true, 1200, -1, 261000, 261120},
    };
    CTcpPendingBuffer buffer;
    for (const auto& s : steps) {
        int rc = s.behind ? buffer.Append(bytes.data(), s.n, 1000) : buffer.StoreRemainder(bytes.data(), s.n, 1000);
        EXPECT_EQ(rc, s.result) << s.what;
        EXPECT_EQ(buffer.Length(), s.length) << s.what;
        EXPECT_EQ(buffer.Capacity(), s.capacity) << s.what;
    }
}

TEST(CTcpPendingBuffer, RemainderRules) {
    std::vector<uint8_t> bytes(600000, 1);
    struct Case {
        const char* what;
        uint32_t existing;  // capacity of an earlier block (0: none)
        uint32_t remain;
        int result;
        uint32_t capacity;
    };
    // The rest of one message is kept whatever its length up to the longest message, so a
    // send never cuts a message (a 63-piece live answer is 509 325 bytes).
    const Case cases[] = {
        {"small rest without a block: an 18 KB block", 0, 1000, 1000, 18432},
        {"rest of 256 KB without a block: exact", 0, 262144, 262144, 262144},
        {"rest of a 63-piece answer without a block: exact", 0, 479325, 479325, 479325},
        {"rest that fits the old block reuses it", 40000, 30000, 30000, 40000},
        {"rest larger than the old block: rounded up to 1 KB", 18432, 20000, 20000, 20480},
        {"rounding up past 256 KB is kept", 18432, 262000, 262000, 262144},
        {"the longest rest kept", 18432, 524288, 524288, 524288},
        {"longer than any message: refused", 18432, 524289, -1, 18432},
    };
    for (const auto& c : cases) {
        CTcpPendingBuffer buffer;
        if (c.existing) {
            ASSERT_EQ(buffer.StoreRemainder(bytes.data(), c.existing, 0), static_cast<int>(c.existing));
            buffer.Consume(c.existing);
        }
        EXPECT_EQ(buffer.StoreRemainder(bytes.data(), c.remain, 0), c.result) << c.what;
        EXPECT_EQ(buffer.Capacity(), c.capacity) << c.what;
    }
}

TEST(CTcpPendingBuffer, ConsumeKeepsOrderAndIdleLargeBlockShrinks) {
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    CTcpPendingBuffer buffer;
    ASSERT_EQ(buffer.StoreRemainder(bytes.data(), 70000, 5000), 70000);
    buffer.Consume(60000);
    EXPECT_EQ(buffer.Length(), 10000u);
    EXPECT_EQ(buffer.Data()[0], bytes[60000]);
    EXPECT_EQ(buffer.ShrinkIfIdle(5000 + 60000), 0);  // not more than 60 s yet
    EXPECT_EQ(buffer.Capacity(), 70000u);
    EXPECT_EQ(buffer.ShrinkIfIdle(5000 + 60001), 0);
    EXPECT_EQ(buffer.Capacity(), 18432u);
    EXPECT_EQ(buffer.Length(), 10000u);
    EXPECT_EQ(buffer.Data()[9999], bytes[69999]);
}

// After one long message's rest, nothing more is queued until it has drained below 256 KB; the
// large block goes back as soon as it holds little, and the progress time says since when the
// pending bytes have not moved.
TEST(CTcpPendingBuffer, ALongRestBlocksFurtherMessagesUntilItDrains) {
    std::vector<uint8_t> bytes(500000, 7);
    CTcpPendingBuffer buffer;
    ASSERT_EQ(buffer.StoreRemainder(bytes.data(), 480000, 1000), 480000);
    EXPECT_EQ(buffer.ProgressTime(), 1000u);
    EXPECT_EQ(buffer.Append(bytes.data(), 13, 2000), -1);  // the block has room, the bound not
    EXPECT_EQ(buffer.Length(), 480000u);
    buffer.Consume(0, 3000);
    EXPECT_EQ(buffer.ProgressTime(), 1000u);  // nothing left: no progress
    buffer.Consume(300000, 4000);
    EXPECT_EQ(buffer.ProgressTime(), 4000u);
    EXPECT_EQ(buffer.Append(bytes.data(), 1000, 4000), 1000);
    EXPECT_EQ(buffer.Length(), 181000u);
    EXPECT_EQ(buffer.ShrinkIfIdle(4000), 0);
    EXPECT_EQ(buffer.Capacity(), 480000u);  // still holding much
    buffer.Consume(171000, 5000);
    EXPECT_EQ(buffer.ShrinkIfIdle(5000), 0);
    EXPECT_EQ(buffer.Capacity(), 18432u);  // at once, not after a minute
    EXPECT_EQ(buffer.Length(), 10000u);
}

// Records every expiry call it receives as an owner.
struct RecordingOwner : ISpeedOwner {
    std::mutex m;
    std::map<std::string, int> totals;
    void AddDownloadBytes(const HASH&, const KEY& key, int32_t count) override {
        std::lock_guard<std::mutex> g(m);
        totals[key.IsZero() ? "down cdn" : "down peer"] += count;
    }
    void AddUploadBytes(const HASH&, const KEY&, int32_t count) override {
        std::lock_guard<std::mutex> g(m);
        totals["up"] += count;
    }
    void AddPushBytes(int32_t count) override {
        std::lock_guard<std::mutex> g(m);
        totals["push"] += count;
    }
};

TEST(CSpeedCounter, RecordsExpireAtTenSecondsExactlyOnce) {
    ManualClock clock(1000000);
    RecordingOwner owner;
    CSpeedCounter::AddOwner(&owner);
    CSpeedCounter counter;
    HASH h;
    h.data[0] = 1;
    KEY peer(inet_addr("10.1.1.1"), htons(5000), 9);
    counter.AddRecord(&h, &peer, 8084, &CSpeedCounter::DownloadExpiry);
    counter.AddRecord(&h, nullptr, 1000, &CSpeedCounter::DownloadExpiry);
    clock.advance(500);
    counter.AddRecord(&h, &peer, 300, &CSpeedCounter::UploadExpiry);
    counter.AddRecord(nullptr, nullptr, 4096, &CSpeedCounter::PushExpiry);

    clock.advance(9499);  // 9999 ms after the first two
    counter.Purge();
    EXPECT_TRUE(owner.totals.empty());
    clock.advance(1);
    counter.Purge();
    EXPECT_EQ(owner.totals["down peer"], -8084);
    EXPECT_EQ(owner.totals["down cdn"], -1000);
    EXPECT_EQ(owner.totals.count("up"), 0u);
    EXPECT_EQ(counter.GetCount(), 2u);

    // A burst followed by silence goes at the next periodic purge, and each record fires once.
    clock.advance(3000);
    counter.Purge();
    counter.Purge();
    EXPECT_EQ(owner.totals["up"], -300);
    EXPECT_EQ(owner.totals["push"], -4096);
    EXPECT_EQ(owner.totals["down peer"], -8084);
    EXPECT_EQ(counter.GetCount(), 0u);
    CSpeedCounter::RemoveOwner(&owner);
}

TEST(CSpeedCounter, DelRecordsByHashMatchesHashAndCallback) {
    ManualClock clock(50);
    RecordingOwner owner;
    CSpeedCounter::AddOwner(&owner);
    CSpeedCounter counter;
    HASH dropped, kept;
    dropped.data[0] = 1;
    kept.data[0] = 2;
    counter.AddRecord(&dropped, nullptr, 100, &CSpeedCounter::DownloadExpiry);
    counter.AddRecord(&dropped, nullptr, 7, &CSpeedCounter::UploadExpiry);
    counter.AddRecord(&kept, nullptr, 50, &CSpeedCounter::DownloadExpiry);
    counter.AddRecord(&dropped, nullptr, 20, &CSpeedCounter::DownloadExpiry);

    counter.DelRecordsByHash(dropped, &CSpeedCounter::DownloadExpiry);
    EXPECT_EQ(owner.totals["down cdn"], -120);
    EXPECT_EQ(counter.GetCount(), 2u);

    clock.advance(kSpeedWindowMs);
    counter.Purge();
    EXPECT_EQ(owner.totals["down cdn"], -170);
    EXPECT_EQ(owner.totals["up"], -7);
    CSpeedCounter::RemoveOwner(&owner);
}

TEST(CSpeedCounter, SpeedOfAWindowIsItsCounterOverTen) {
    // An owner counting as the engine does: add at once, subtract on expiry.
    struct Window : ISpeedOwner {
        std::atomic<int> bytes{0};
        void AddDownloadBytes(const HASH&, const KEY&, int32_t count) override { bytes += count; }
    } window;
    ManualClock clock(0);
    CSpeedCounter::AddOwner(&window);
    CSpeedCounter counter;
    for (int second = 0; second < 15; ++second) {
        if (second) clock.advance(1000);
        window.bytes += 8084 * 10;
        counter.AddRecord(nullptr, nullptr, 8084 * 10, &CSpeedCounter::DownloadExpiry);
    }
    // At 14 s the records of 5..14 s are inside the window: 10 x 80840 bytes -> 80840 B/s.
    EXPECT_EQ(window.bytes / 10, 80840);
    clock.advance(500);  // 14.5 s: the record of 5 s is 9.5 s old and stays
    window.bytes += 1000;
    counter.AddRecord(nullptr, nullptr, 1000, &CSpeedCounter::DownloadExpiry);
    EXPECT_EQ(window.bytes, 10 * 80840 + 1000);
    clock.advance(500);
    counter.Purge();
    EXPECT_EQ(window.bytes, 9 * 80840 + 1000);
    CSpeedCounter::RemoveOwner(&window);
}

struct Limits : IRateLimitSource {
    uint32_t up = 0, down = 0;
    uint32_t GetUpLimit() override { return up; }
    uint32_t GetDownLimit() override { return down; }
};

struct Throttle : ITaskThrottle {
    std::vector<HASH> limited;
    bool has(const HASH& h) {
        for (auto& l : limited)
            if (l == h) return true;
        return false;
    }
    bool IsUploadLimited(const HASH& h) override { return has(h); }
    bool IsDownloadLimited(const HASH& h) override { return has(h); }
};

DataMsg message(int tag) {
    DataMsg m;
    m.length = 4;
    m.data = new uint8_t[4]{static_cast<uint8_t>(tag), 0, 0, 0};
    return m;
}

TEST(CMsgLimitLayer, QueueBoundsFollowTheLimits) {
    EXPECT_EQ(CMsgLimitLayer::DownBound(10), 3u);
    EXPECT_EQ(CMsgLimitLayer::UpBound(1), 1u);
    EXPECT_EQ(CMsgLimitLayer::UpBound(16), 3u);
    EXPECT_EQ(CMsgLimitLayer::UpBound(17), 4u);

    struct Case {
        const char* what;
        uint32_t up, down;
        bool bounded;
        int accepted;  // of 6 offered to each queue
        bool upQueue;
    };
    const Case cases[] = {
        {"D = 0 accepts everything", 0, 0, true, 6, false},
        {"D = 10: bound 3, accepted while at most 3 wait", 0, 10, true, 4, false},
        {"U = 1 bounded: accepted while at most 1 waits", 1, 0, true, 2, true},
        {"U = 1 unbounded: accepts everything", 1, 0, false, 6, true},
    };
    for (const auto& c : cases) {
        Limits limits;
        limits.up = c.up;
        limits.down = c.down;
        CMsgLimitLayer layer;
        layer.SetRateLimitSource(&limits);
        HASH h;
        int accepted = 0;
        for (int i = 0; i < 6; ++i) {
            DataMsg m = message(i);
            bool ok = c.upQueue ? layer.AddMsgToUpQueue(h, m, 1, c.bounded, false) : layer.AddMsgToDownQueue(h, m, 2, false);
            if (ok)
                ++accepted;
            else
                delete[] m.data;  // a refusal leaves the bytes with the caller
        }
        EXPECT_EQ(accepted, c.accepted) << c.what;
    }
}

TEST(CMsgLimitLayer, ThrottledTasksKeepTheirPlaceAndOthersPass) {
    ManualClock clock(777);
    Throttle throttle;
    CMsgLimitLayer layer;
    layer.SetTaskThrottle(&throttle);
    HASH slow, fast;
    slow.data[0] = 1;
    fast.data[0] = 2;
    throttle.limited.push_back(slow);
    ASSERT_TRUE(layer.AddMsgToDownQueue(slow, message(1), 1, false));
    ASSERT_TRUE(layer.AddMsgToDownQueue(fast, message(2), 1, false));
    ASSERT_TRUE(layer.AddMsgToDownQueue(fast, message(0), 1, true));  // at the front

    LimitMsg out;
    ASSERT_EQ(layer.GetDownMsg(out), 0);
    EXPECT_EQ(out.msg.data[0], 0);
    EXPECT_EQ(out.time, 777u);
    delete[] out.msg.data;
    ASSERT_EQ(layer.GetDownMsg(out), 0);
    EXPECT_EQ(out.msg.data[0], 2);
    EXPECT_TRUE(out.hash == fast);
    delete[] out.msg.data;
    // Only the throttled task's message is left: nothing can be taken, and it stays.
    EXPECT_EQ(layer.GetDownMsg(out), -1);
    EXPECT_EQ(layer.GetDownCount(), 1u);
    EXPECT_EQ(layer.GetUpMsg(out), -1);

    // Both queues hold messages at destruction: ASan checks they are freed.
    ASSERT_TRUE(layer.AddMsgToUpQueue(slow, message(5), 2, false, false));
}

// A resolver that answers from a table and records what it was asked.
std::mutex g_resolveMutex;
std::condition_variable g_resolveCv;
std::vector<std::string> g_asked;
bool g_holdFirst = false;

uint32_t tableResolve(const char* host) {
    std::unique_lock<std::mutex> lock(g_resolveMutex);
    g_asked.push_back(host);
    g_resolveCv.notify_all();
    if (std::string(host) == "0-blocker") g_resolveCv.wait(lock, [] { return !g_holdFirst; });
    std::string name(host);
    if (name == "fails.test") return 0;
    return inet_addr(("10.0.0." + std::to_string(name.size())).c_str());
}

int waitForIp(CDNSCache& cache, const std::string& host, uint64_t* ip) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cache.GetIp(host, ip) == 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}

TEST(CDNSCache, LooksUpQueuedNamesOnceInNameOrder) {
    {
        std::lock_guard<std::mutex> lock(g_resolveMutex);
        g_asked.clear();
        g_holdFirst = true;
    }
    CDNSCache cache(&tableResolve);
    ASSERT_EQ(cache.AddHost("0-blocker"), 1);
    {
        std::unique_lock<std::mutex> lock(g_resolveMutex);
        ASSERT_TRUE(g_resolveCv.wait_for(lock, std::chrono::seconds(5), [] { return !g_asked.empty(); }));
    }
    // Queued while the resolver is busy: taken in string order, and a name waiting twice once.
    EXPECT_EQ(cache.AddHost("zz.test"), 1);
    EXPECT_EQ(cache.AddHost("aa.test"), 1);
    EXPECT_EQ(cache.AddHost("zz.test"), 1);
    uint64_t ip = 0;
    EXPECT_EQ(cache.GetIp("aa.test", &ip), 1);  // not yet
    {
        std::lock_guard<std::mutex> lock(g_resolveMutex);
        g_holdFirst = false;
        g_resolveCv.notify_all();
    }
    ASSERT_EQ(waitForIp(cache, "zz.test", &ip), 0);
    EXPECT_EQ(ip, inet_addr("10.0.0.7"));
    {
        std::lock_guard<std::mutex> lock(g_resolveMutex);
        EXPECT_EQ(g_asked, (std::vector<std::string>{"0-blocker", "aa.test", "zz.test"}));
    }
    // Resolved: the same answer each time, AddHost queues nothing, until DeleteHost.
    EXPECT_EQ(cache.GetIp("zz.test", &ip), 0);
    EXPECT_EQ(cache.AddHost("zz.test"), 0);
    cache.DeleteHost("zz.test");
    cache.DeleteHost("never.test");  // no result: nothing happens
    EXPECT_EQ(cache.GetIp("zz.test", &ip), 1);
}

TEST(CDNSCache, FailedLookupIsReportedOnceThenForgotten) {
    CDNSCache cache(&tableResolve);
    ASSERT_EQ(cache.AddHost("fails.test"), 1);
    uint64_t ip = 99;
    ASSERT_EQ(waitForIp(cache, "fails.test", &ip), 0);
    EXPECT_EQ(ip, 0u);
    EXPECT_EQ(cache.GetIp("fails.test", &ip), 1);
    EXPECT_EQ(cache.AddHost("fails.test"), 1);  // queued again
}

TEST(CDNSCache, SystemResolverForLocalNamesAndDnsParseThroughTheCache) {
    // Only names that resolve on this machine: never a query for an outside name.
    EXPECT_EQ(CDNSCache::SystemResolve("127.0.0.1"), inet_addr("127.0.0.1"));
    EXPECT_EQ(CDNSCache::SystemResolve("localhost"), inet_addr("127.0.0.1"));
    EXPECT_EQ(CDNSCache::SystemResolve(""), 0u);

    CDNSCache* cache = CDNSCache::Instance();
    EXPECT_EQ(DnsParse("localhost:8080"), inet_addr("127.0.0.1"));
    uint64_t ip = 0;
    EXPECT_EQ(cache->GetIp("localhost", &ip), 0);
    EXPECT_EQ(ip, inet_addr("127.0.0.1"));
    CDNSCache::FreeInstance();  // joins the resolver thread
}

TEST(CDNSCache, ShutdownIsPrompt) {
    auto start = std::chrono::steady_clock::now();
    { CDNSCache cache(&tableResolve); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
