// A connection fed the datagrams of one coalesced read (headers apart, payloads end to end in
// the reader's block): the stream comes out whole whatever the run holds, and the block is
// kept only when every byte held from it is where the kernel put it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "p2p/core/net/Connection.h"
#include "p2p/core/net/TudpTestKit.h"
#include "p2p/core/net/UdpBatch.h"

namespace {

using namespace tudptest;

struct Link : ITudpLink {
    std::string stream;                 // the data fragments' bytes, in order
    std::vector<const uint8_t*> blocks;  // each data fragment's block
    size_t heldMemory = 0;               // what the data fragments' blocks took from the heap
    bool refuse = false;
    void SendDatagram(const KEY&, const uint8_t*, int) override {}
    bool PushFragment(const Fragment& f) override {
        if (f.kind != FRAGMENT_DATA) return true;
        if (refuse) return false;
        stream.append(reinterpret_cast<const char*>(f.data), f.length);
        blocks.push_back(f.data);
        heldMemory += malloc_usable_size(const_cast<uint8_t*>(f.data));
        delete[] f.data;
        return true;
    }
};

// What a coalesced read of full packets leaves: the heads and a block of payloads.
struct Read {
    std::vector<uint8_t> heads;
    uint8_t* block;
    UdpRun run;
    explicit Read(const std::vector<std::string>& datagrams) : heads(datagrams.size() * UdpRun::kHead) {
        block = new uint8_t[46 * UdpRun::kBody];
        for (size_t i = 0; i < datagrams.size(); ++i) {
            std::memcpy(heads.data() + i * UdpRun::kHead, datagrams[i].data(), UdpRun::kHead);
            std::memcpy(block + i * UdpRun::kBody, datagrams[i].data() + UdpRun::kHead, datagrams[i].size() - UdpRun::kHead);
        }
        run.heads = heads.data();
        run.bodies = block;
        run.capacity = 46 * UdpRun::kBody;
        run.count = int(datagrams.size());
        run.segment = int(datagrams[0].size());
        run.last = int(datagrams.back().size());
    }
    ~Read() {
        if (!run.taken) delete[] block;
    }
};

std::string Bytes(int packet) { return std::string(1400, char('a' + packet % 26)); }
std::string Data(int packet) { return Wire(1 + uint32_t(packet) * 1400, 1, TUDP_DATA, Bytes(packet)); }

class TudpRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = new CConnection(KEY(kLoopback, 4000, 3), &link);
        c->Connect();
        const std::string synAck = Wire(0, 1, TUDP_SYNACK);
        c->OnRecv(reinterpret_cast<const uint8_t*>(synAck.data()), int(synAck.size()), 1000);
    }
    void TearDown() override { c->Release(); }
    void feed(const std::string& d) { c->OnRecv(reinterpret_cast<const uint8_t*>(d.data()), int(d.size()), 1000, false); }
    std::string expected(int packets) {
        std::string s;
        for (int i = 0; i < packets; ++i) s += Bytes(i);
        return s;
    }

    Link link;
    CConnection* c = nullptr;
};

TEST_F(TudpRunTest, InOrderPayloadsStayInTheReadersBlock) {
    std::vector<std::string> d;
    for (int i = 0; i < 46; ++i) d.push_back(Data(i));
    Read read(d);
    c->OnRun(read.run, 1000);
    ASSERT_TRUE(read.run.taken);
    const uint8_t* block = read.block;
    ASSERT_TRUE(c->FlushDelivery());
    EXPECT_EQ(link.stream, expected(46));
    ASSERT_EQ(link.blocks.size(), 1u);
    EXPECT_EQ(link.blocks[0], block);
    EXPECT_EQ(c->GetRecvOffset(), 1u + 46 * 1400);
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs that break the in-order line somewhere, and runs too small to keep; `before`: packets
// that arrived earlier (the store). Each ends with the stream whole.
TEST_F(TudpRunTest, ARunThatBreaksTheLineKeepsTheStreamWhole) {
    struct Case {
        const char* name;
        std::vector<int> before;
        std::vector<int> run;
        int packets;  // delivered in the end
        bool taken;
    };
    const Case cases[] = {
        {"a repeated packet in the middle", {}, Join(Range(0, 25), Join({10}, Range(25, 30))), 30, false},
        {"a hole filled with stored packets behind", Range(25, 31), Join(Range(0, 25), {31, 32}), 33, false},
        {"a hole filled mid-run runs on into the rest", Range(26, 30), Join(Range(0, 24), {25, 24, 30, 31}), 32, false},
        {"the first packet is not the next", {}, Join(Range(1, 25), {0, 25}), 26, false},
        {"an old packet first", {0}, Range(0, 25), 25, false},
        {"one in order, the rest repeats (the block would be nearly empty)", {}, Join({0}, std::vector<int>(30, 0)), 1, false},
        {"a short run in order", {}, Range(0, 10), 10, false},
        {"half a block in order", {}, Range(0, 23), 23, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        link = Link{};
        SetUp();
        for (int p : k.before) feed(Data(p));
        std::vector<std::string> d;
        for (int p : k.run) d.push_back(Data(p));
        Read read(d);
        c->OnRun(read.run, 1000);
        EXPECT_EQ(read.run.taken, k.taken);
        // The reader reuses its block at once: what was held must not depend on it.
        if (!read.run.taken) std::memset(read.block, 0, 46 * UdpRun::kBody);
        ASSERT_TRUE(c->FlushDelivery());
        EXPECT_EQ(link.stream, expected(k.packets));
        for (const uint8_t* b : link.blocks) EXPECT_TRUE(b != read.block || read.run.taken);
    }
}

// A peer sending one byte a burst: each queued fragment takes about its bytes, not a block.
TEST_F(TudpRunTest, TinyBurstsQueueLittleMoreMemoryThanTheirBytes) {
    for (int i = 0; i < 200; ++i) {
        feed(Wire(1 + uint32_t(i), 1, TUDP_DATA, "x"));
        ASSERT_TRUE(c->FlushDelivery());
    }
    EXPECT_EQ(link.stream, std::string(200, 'x'));
    EXPECT_LE(link.heldMemory, 200u * 64) << "each byte held " << link.heldMemory / 200 << " bytes";
}

TEST_F(TudpRunTest, ARefusedQueueKeepsHeldBytesAndTheReaderKeepsItsBlock) {
    feed(Data(0));  // held before the run
    link.refuse = true;
    std::vector<std::string> d;
    for (int i = 1; i < 31; ++i) d.push_back(Data(i));
    Read read(d);
    c->OnRun(read.run, 1000);
    EXPECT_FALSE(read.run.taken);
    std::memset(read.block, 0, 46 * UdpRun::kBody);
    link.refuse = false;
    // The run was held by copy behind the bytes the queue refused.
    feed(Data(31));
    for (int guard = 0; c->HasHeldData() && guard < 4; ++guard) ASSERT_TRUE(c->FlushDelivery());
    EXPECT_EQ(link.stream, expected(32));
}

TEST_F(TudpRunTest, AnRstInsideTheRunClosesWithTheBytesBeforeIt) {
    // An RST is short: it can only end a run. It carries the next offset the peer would send.
    std::vector<std::string> d;
    for (int i = 0; i < 30; ++i) d.push_back(Data(i));
    d.push_back(Wire(1 + 30 * 1400, 1, TUDP_RST));
    Read read(d);
    c->OnRun(read.run, 1000);
    EXPECT_FALSE(read.run.taken);
    std::memset(read.block, 0, 46 * UdpRun::kBody);
    EXPECT_EQ(c->GetState(), TUDP_CLOSED);
    EXPECT_EQ(link.stream, expected(30));
}

}  // namespace
