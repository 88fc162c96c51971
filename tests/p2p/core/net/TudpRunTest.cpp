// A connection fed the datagrams of one coalesced read (headers apart, payloads end to end in
// the reader's block): the stream comes out whole whatever the run holds, and the block is
// kept only when every byte held from it is where the kernel put it.
#include <gtest/gtest.h>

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
    bool refuse = false;
    void SendDatagram(const KEY&, const uint8_t*, int) override {}
    bool PushFragment(const Fragment& f) override {
        if (f.kind != FRAGMENT_DATA) return true;
        if (refuse) return false;
        stream.append(reinterpret_cast<const char*>(f.data), f.length);
        blocks.push_back(f.data);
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

// Runs that break the in-order line somewhere; `before`: packets that arrived earlier (the
// store). Each ends with the stream whole.
TEST_F(TudpRunTest, ARunThatBreaksTheLineKeepsTheStreamWhole) {
    struct Case {
        const char* name;
        std::vector<int> before;
        std::vector<int> run;
        int packets;  // delivered in the end
        bool taken;
    };
    const Case cases[] = {
        {"a repeated packet in the middle", {}, {0, 1, 2, 1, 3, 4}, 5, false},
        {"a hole filled in the middle with stored packets behind", {3, 4, 5, 6, 7, 8}, {0, 1, 2, 9, 10}, 11, false},
        {"a hole filled mid-run runs on into the rest", {4, 5, 6, 7}, {0, 1, 3, 2, 8, 9}, 10, false},
        {"the first packet is not the next", {}, {1, 2, 3, 0, 4}, 5, false},
        {"an old packet first", {0}, {0, 1}, 2, false},
        {"a short run in order", {}, {0, 1}, 2, true},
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

TEST_F(TudpRunTest, ARefusedQueueKeepsHeldBytesAndTheReaderKeepsItsBlock) {
    feed(Data(0));  // held before the run
    link.refuse = true;
    std::vector<std::string> d;
    for (int i = 1; i < 4; ++i) d.push_back(Data(i));
    Read read(d);
    c->OnRun(read.run, 1000);
    EXPECT_FALSE(read.run.taken);
    std::memset(read.block, 0, 46 * UdpRun::kBody);
    link.refuse = false;
    // The run was held by copy behind the bytes the queue refused.
    feed(Data(4));
    ASSERT_TRUE(c->FlushDelivery());
    EXPECT_EQ(link.stream, expected(5));
}

TEST_F(TudpRunTest, AnRstInsideTheRunClosesWithTheBytesBeforeIt) {
    // An RST is short: it can only end a run. It carries the next offset the peer would send.
    const std::vector<std::string> d = {Data(0), Data(1), Wire(1 + 2 * 1400, 1, TUDP_RST)};
    Read read(d);
    c->OnRun(read.run, 1000);
    EXPECT_FALSE(read.run.taken);
    std::memset(read.block, 0, 46 * UdpRun::kBody);
    EXPECT_EQ(c->GetState(), TUDP_CLOSED);
    EXPECT_EQ(link.stream, expected(2));
}

}  // namespace
