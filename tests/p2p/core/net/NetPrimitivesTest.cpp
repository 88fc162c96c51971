// Connection key, receive queues and scramblers.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/net/DataPool.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/net/Scrambler.h"

namespace {

uint8_t* heapCopy(const std::string& text) {
    auto* p = new uint8_t[text.size()];
    std::memcpy(p, text.data(), text.size());
    return p;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(KEY, CopyClearsPadAndEqualityAndOrderIgnoreIt) {
    KEY a(inet_addr("10.0.0.1"), htons(80), 5);
    a.pad = 0xBEEF;
    KEY copy(a);
    KEY assigned;
    assigned = a;
    EXPECT_EQ(copy.pad, 0);
    EXPECT_EQ(assigned.pad, 0);
    EXPECT_TRUE(copy == a);
    EXPECT_FALSE(copy < a);
    EXPECT_FALSE(a < copy);

    // Same address and port, different ids: different connections, smaller signed id first.
    KEY negative(a.ip, a.port, -1);
    EXPECT_FALSE(negative == a);
    EXPECT_TRUE(negative < a);

    // Stored network-order values are compared: 1.0.0.2 is 0x02000001 on little-endian, so it
    // orders after 2.0.0.1 (0x01000002) although its dotted text is smaller.
    KEY low(inet_addr("1.0.0.2"), 0, 0), high(inet_addr("2.0.0.1"), 0, 0);
    EXPECT_TRUE(high < low);
    std::map<KEY, int> table{{a, 1}, {negative, 2}};
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(KEY().IsZero());
}

TEST(CFragmentPool, TooSmallBufferReportsExactLengthAndKeepsFragmentFirst) {
    CFragmentPool pool;
    pool.Start();
    Fragment data;
    data.key = KEY(1, 2, 3);
    data.kind = FRAGMENT_DATA;
    data.length = 5;
    data.data = heapCopy("hello");
    ASSERT_TRUE(pool.PushFragment(data));
    Fragment closed;
    closed.key = KEY(1, 2, 3);
    closed.kind = FRAGMENT_CLOSED;
    ASSERT_TRUE(pool.PushFragment(closed));

    uint8_t buffer[8] = {0};
    Fragment out;
    out.data = buffer;
    uint32_t capacity = 4;
    EXPECT_FALSE(pool.GetFragment(out, capacity));
    EXPECT_EQ(capacity, 5u);
    EXPECT_EQ(pool.GetCount(), 2u);

    capacity = sizeof buffer;
    ASSERT_TRUE(pool.GetFragment(out, capacity));
    EXPECT_EQ(out.kind, FRAGMENT_DATA);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), out.length), "hello");
    EXPECT_EQ(out.key, KEY(1, 2, 3));

    // Events carry no data and pop with any capacity, even without a buffer.
    Fragment event;
    uint32_t none = 0;
    ASSERT_TRUE(pool.GetFragment(event, none));
    EXPECT_EQ(event.kind, FRAGMENT_CLOSED);
    EXPECT_FALSE(pool.GetFragment(event, none));
}

// A taken block is the one pushed (not a copy) and gives its room back, in all and to its
// connection; an event comes without data.
TEST(CFragmentPool, TakenBlocksAreTheOnesPushedAndGiveTheirRoomBack) {
    CFragmentPool pool;
    pool.SetMaxBytes(10);
    pool.SetMaxBytesPerConnection(6);
    pool.Start();
    Fragment f;
    f.key = KEY(1, 2, 3);
    f.kind = FRAGMENT_DATA;
    f.length = 6;
    f.data = heapCopy("123456");
    uint8_t* pushed = f.data;
    ASSERT_TRUE(pool.PushFragment(f));
    Fragment closed;
    closed.key = KEY(1, 2, 3);
    closed.kind = FRAGMENT_CLOSED;
    ASSERT_TRUE(pool.PushFragment(closed));
    f.data = heapCopy("abcdef");
    EXPECT_FALSE(pool.PushFragment(f));  // the connection's bound
    Fragment out;
    ASSERT_TRUE(pool.TakeFragment(out));
    EXPECT_EQ(out.kind, FRAGMENT_DATA);
    EXPECT_EQ(out.data, pushed);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), "123456");
    delete[] out.data;
    EXPECT_EQ(pool.GetQueuedBytes(), 0u);
    EXPECT_TRUE(pool.PushFragment(f));  // room again
    Fragment event;
    event.data = pushed;  // whatever the caller left there
    ASSERT_TRUE(pool.TakeFragment(event));
    EXPECT_EQ(event.kind, FRAGMENT_CLOSED);
    EXPECT_EQ(event.data, nullptr);
    ASSERT_TRUE(pool.TakeFragment(out));
    delete[] out.data;
    EXPECT_FALSE(pool.TakeFragment(out));
}

TEST(CFragmentPool, StoppedQueueRefusesAndStopFreesQueuedData) {
    CFragmentPool pool;
    Fragment f;
    f.kind = FRAGMENT_DATA;
    f.length = 3;
    f.data = heapCopy("abc");
    EXPECT_FALSE(pool.PushFragment(f));  // stopped at construction: caller keeps the copy
    delete[] f.data;

    pool.Start();
    for (int i = 0; i < 3; ++i) {
        f.data = heapCopy("abc");
        ASSERT_TRUE(pool.PushFragment(f));
    }
    pool.Stop();  // ASan: the three copies are freed here
    EXPECT_EQ(pool.GetCount(), 0u);
    pool.Start();
    Fragment out;
    uint32_t capacity = 0;
    EXPECT_FALSE(pool.GetFragment(out, capacity));
}

TEST(CFragmentPool, DataBoundRefusesButEventsStillPass) {
    CFragmentPool pool;
    pool.SetMaxBytes(10);
    pool.Start();
    Fragment f;
    f.kind = FRAGMENT_DATA;
    f.length = 6;
    f.data = heapCopy("123456");
    ASSERT_TRUE(pool.PushFragment(f));
    f.data = heapCopy("123456");
    EXPECT_FALSE(pool.PushFragment(f));
    delete[] f.data;
    Fragment empty;
    empty.kind = FRAGMENT_DATA;  // a data block must have bytes
    EXPECT_FALSE(pool.PushFragment(empty));
    Fragment closed;
    closed.kind = FRAGMENT_CLOSED;
    EXPECT_TRUE(pool.PushFragment(closed));
    EXPECT_EQ(pool.GetQueuedBytes(), 6u);
}

// One connection writing faster than it is framed is refused alone; another connection and the
// first one's closed event still pass, and taking its bytes gives it room again.
TEST(CFragmentPool, OneConnectionsBoundLeavesTheOthersRoom) {
    CFragmentPool pool;
    pool.SetMaxBytesPerConnection(10);
    pool.Start();
    auto data = [](const KEY& key, const char* text) {
        Fragment f;
        f.key = key;
        f.kind = FRAGMENT_DATA;
        f.length = uint32_t(std::strlen(text));
        f.data = heapCopy(text);
        return f;
    };
    const KEY flood(1, 2, 3), other(1, 2, 4);
    ASSERT_TRUE(pool.PushFragment(data(flood, "123456")));
    Fragment more = data(flood, "12345");
    EXPECT_FALSE(pool.PushFragment(more));
    delete[] more.data;
    EXPECT_TRUE(pool.PushFragment(data(other, "123456789")));
    Fragment closed;
    closed.key = flood;
    closed.kind = FRAGMENT_CLOSED;
    EXPECT_TRUE(pool.PushFragment(closed));
    uint8_t buffer[16];
    Fragment out;
    out.data = buffer;
    uint32_t capacity = sizeof buffer;
    ASSERT_TRUE(pool.GetFragment(out, capacity));
    EXPECT_EQ(out.key, flood);
    EXPECT_TRUE(pool.PushFragment(data(flood, "1234567890")));
    EXPECT_EQ(pool.GetQueuedBytes(), 19u);
    // A queue made apart has no such bound (the process-wide sockets' queue is given one).
    CFragmentPool unbounded;
    unbounded.Start();
    EXPECT_TRUE(unbounded.PushFragment(data(flood, "0123456789abcdef")));
}

TEST(CFragmentPool, ManyProducersOneWaitingConsumer) {
    CFragmentPool pool;
    pool.Start();
    constexpr int kProducers = 4, kEach = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&pool, p] {
            for (int i = 0; i < kEach; ++i) {
                Fragment f;
                f.key = KEY(0, 0, p);
                f.kind = FRAGMENT_DATA;
                f.length = 4;
                f.data = new uint8_t[4];
                std::memcpy(f.data, &i, 4);
                ASSERT_TRUE(pool.PushFragment(f));
            }
        });
    }
    std::vector<int> next(kProducers, 0);
    int received = 0;
    uint8_t buffer[4];
    while (received < kProducers * kEach) {
        ASSERT_EQ(pool.Wait(5000), 0) << "consumer starved at " << received;
        Fragment out;
        out.data = buffer;
        uint32_t capacity = sizeof buffer;
        while (pool.GetFragment(out, capacity)) {
            int value;
            std::memcpy(&value, buffer, 4);
            ASSERT_EQ(value, next[out.key.id]++) << "per-producer order";
            ++received;
        }
    }
    for (auto& t : producers) t.join();
}

TEST(CDataPool, PeekTakeAndNegativeLengthsAreNeverHandedOut) {
    CDataPool pool;
    DataMsg bad;
    bad.length = -5;
    bad.data = new uint8_t[1];
    ASSERT_TRUE(pool.PushMsg(bad));
    DataMsg good;
    good.key = KEY(7, 8, 9);
    good.key.pad = 3;
    good.length = 6;
    good.family = DATAMSG_LIVE;
    good.transport = 1;
    good.data = heapCopy("abcdef");
    ASSERT_TRUE(pool.PushMsg(good));

    int32_t length = 0;
    EXPECT_FALSE(pool.PopMsg(nullptr, &length));
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(pool.PopMsg(nullptr, &length));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(pool.GetCount(), 1u);

    DataMsg out;
    ASSERT_TRUE(pool.PopMsg(&out, &length));
    EXPECT_EQ(out.key.pad, 0);
    EXPECT_EQ(out.key, KEY(7, 8, 9));
    EXPECT_EQ(out.family, DATAMSG_LIVE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), 6), "abcdef");
    delete[] out.data;
    EXPECT_FALSE(pool.PopMsg(&out, &length));
}

TEST(CDataPool, BoundRefusesAndDestructionFreesQueuedBytes) {
    CDataPool pool;
    pool.SetMaxBytes(200);
    DataMsg m;
    m.length = 100;
    m.data = new uint8_t[100];
    ASSERT_TRUE(pool.PushMsg(m));  // 100 + record overhead
    DataMsg more;
    more.length = 100;
    more.data = new uint8_t[100];
    EXPECT_FALSE(pool.PushMsg(more));
    delete[] more.data;
    // The first record is freed by the destructor (ASan would report it otherwise).
}

// A connection past its bound is refused alone; the closed event its dispatcher then posts
// still passes (once), whatever is queued.
TEST(CDataPool, OneConnectionsBoundRefusesItAloneButLetsItsClosedEventPass) {
    CDataPool pool;
    pool.SetMaxBytesPerConnection(200);
    auto msg = [](const KEY& key, const std::string& bytes) {
        DataMsg m;
        m.key = key;
        m.length = int32_t(bytes.size());
        m.data = heapCopy(bytes);
        return m;
    };
    const KEY flood(1, 2, 3), other(1, 2, 4);
    ASSERT_TRUE(pool.PushMsg(msg(flood, std::string(100, 'a'))));  // 100 + record overhead
    DataMsg more = msg(flood, std::string(100, 'b'));
    EXPECT_FALSE(pool.PushMsg(more));
    delete[] more.data;
    EXPECT_TRUE(pool.PushMsg(msg(other, std::string(100, 'c'))));
    const std::string closedEvent("\0\0\0\2\x1f\1", 6);
    EXPECT_TRUE(pool.PushMsg(msg(flood, closedEvent)));
    DataMsg again = msg(flood, closedEvent);
    EXPECT_FALSE(pool.PushMsg(again));  // only the one after a refusal
    delete[] again.data;
    // Taking the connection's messages gives it room again.
    DataMsg out;
    int32_t length = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool.PopMsg(&out, &length));
        delete[] out.data;
    }
    EXPECT_TRUE(pool.PushMsg(msg(flood, std::string(100, 'd'))));
}

// Expected bytes come from an independent model of the algorithm, not from this code.
struct ScrambleVector {
    const char* name;
    std::vector<uint8_t> plain;
    uint32_t key;
    const char* basic;
    const char* ex;
};

std::vector<uint8_t> bytesOf(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

std::vector<uint8_t> counting(int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(i));
    return v;
}

TEST(Scrambler, FixedVectors) {
    const ScrambleVector vectors[] = {
        // Shorter than a word: the tail rule alone, starting with a shift of 0.
        {"tail only", bytesOf("abc"), 0x12345678u, "1967f2", "1967f2"},
        {"three words and a tail", counting(13), 0xA5C3E1F7u, "f5e5c5a5e5f1ddb9a5b98de1f1",
         "42fb40ae3af947a8ba967f8b76"},
        {"peer id", bytesOf("TAMM0042abcdefghijkl"), 0x7E3A9C15u, "9706a0d6a73292e6b429b1eddc4cd78a4aea614c",
         "23fab7743cd539e21f99880577e2eea14f1cc5ea"},
    };
    for (const auto& v : vectors) {
        const int n = static_cast<int>(v.plain.size());
        std::vector<uint8_t> basic(v.plain.size()), ex(v.plain.size()), back(v.plain.size());
        EncodeBuffer(v.plain.data(), basic.data(), n, v.key);
        EncodeBufferEx(v.plain.data(), ex.data(), n, v.key);
        EXPECT_EQ(hex(basic), v.basic) << v.name;
        EXPECT_EQ(hex(ex), v.ex) << v.name;
        DecodeBuffer(basic.data(), back.data(), n, v.key);
        EXPECT_EQ(back, v.plain) << v.name;
        DecodeBufferEx(ex.data(), back.data(), n, v.key);
        EXPECT_EQ(back, v.plain) << v.name;
    }
}

TEST(Scrambler, RoundTripsEveryLengthInPlaceAndLeavesEmptyAlone) {
    for (int n = 0; n <= 67; ++n) {
        for (uint32_t key : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
            std::vector<uint8_t> plain(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + n);
            std::vector<uint8_t> buffer = plain;
            EncodeBuffer(buffer.data(), buffer.data(), n, key);
            DecodeBuffer(buffer.data(), buffer.data(), n, key);
            EXPECT_EQ(buffer, plain) << "basic, length " << n;
            EncodeBufferEx(buffer.data(), buffer.data(), n, key);
            DecodeBufferEx(buffer.data(), buffer.data(), n, key);
            EXPECT_EQ(buffer, plain) << "ex, length " << n;
        }
    }
    uint8_t untouched[4] = {1, 2, 3, 4};
    EncodeBuffer(untouched, untouched, 0, 1);
    EXPECT_EQ(untouched[0], 1);
}

TEST(Scrambler, ChainRunsForwardsOnly) {
    std::vector<uint8_t> a = counting(18), b = a;
    b[13] ^= 0x40;  // inside the last whole word (bytes 12..15)
    for (auto encode : {&EncodeBuffer, &EncodeBufferEx}) {
        std::vector<uint8_t> ea(a.size()), eb(b.size());
        encode(a.data(), ea.data(), 18, 0x01020304u);
        encode(b.data(), eb.data(), 18, 0x01020304u);
        EXPECT_TRUE(std::equal(ea.begin(), ea.begin() + 12, eb.begin()));
        EXPECT_NE(ea, eb);
    }
}

}  // namespace
