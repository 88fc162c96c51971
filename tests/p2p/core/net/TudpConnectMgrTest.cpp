// The connection manager: which datagrams the NAT rules send for each pair of NAT types, passive
// opens only for a whole SYN, and the caps that hold a SYN flood.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/base/thread.h"
#include "p2p/core/net/ConnectMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/net/TudpTestKit.h"

namespace {

using namespace tudptest;

// The rules as a table for a logged-in device (rows: own type 0..7, columns: peer type 0..7).
TEST(TudpConnectPlanTest, EveryPairOfNatTypes) {
    const char* rows[8] = {"RRRRRRRR", "RDRRRRRR", "-DBPPPPP", "-DBT---T",
                           "-DB----T", "-DB----T", "-DB----T", "-DB----T"};
    auto letter = [](TudpConnectPlan p) {
        switch (p) {
            case TUDP_PLAN_NONE: return '-';
            case TUDP_PLAN_RELAY: return 'R';
            case TUDP_PLAN_DIRECT: return 'D';
            case TUDP_PLAN_PUNCH_RELAY: return 'P';
            case TUDP_PLAN_RELAY_DIRECT: return 'B';
            case TUDP_PLAN_TRACKER_DIRECT: return 'T';
        }
        return '?';
    };
    for (int own = 0; own < 8; ++own) {
        std::string got;
        for (int peer = 0; peer < 8; ++peer) got += letter(ChooseConnectPlan(true, own, uint8_t(peer)));
        EXPECT_EQ(got, rows[own]) << "own " << own;
        // Without a tracker login only a full-cone peer is tried, directly.
        std::string out;
        for (int peer = 0; peer < 8; ++peer) out += letter(ChooseConnectPlan(false, own, uint8_t(peer)));
        EXPECT_EQ(out, "-D------") << "own " << own;
    }
    // Peer types compare unsigned: anything above 2 counts for the punch row.
    EXPECT_EQ(ChooseConnectPlan(true, 2, 200), TUDP_PLAN_PUNCH_RELAY);
}

TEST(TudpConnectPlanTest, RelayRequestBytes) {
    uint8_t own[20], peer[20];
    HASH hash;
    for (int i = 0; i < 20; ++i) own[i] = uint8_t(i), peer[i] = uint8_t(0x40 + i), hash.data[i] = uint8_t(0x80 + i);
    uint8_t out[kRelayRequestSize];
    BuildRelayRequest(out, own, peer, hash);
    std::string expect("\x00\x44\x03\x11\x00\x00\x00\x00", 8);
    expect += std::string(reinterpret_cast<char*>(own), 20) + std::string(reinterpret_cast<char*>(peer), 20) +
              std::string(reinterpret_cast<char*>(hash.data), 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), expect);
}

struct FakeTracker : ITudpTracker {
    bool login = true;
    uint8_t id[20];
    uint32_t ip = kLoopback;
    uint16_t port = htons(4080);  // the configured tracker port, not the vendor's 80
    std::vector<std::pair<std::string, bool>> posted;
    FakeTracker() {
        for (int i = 0; i < 20; ++i) id[i] = uint8_t('A' + i);
    }
    bool IsLogin() override { return login; }
    void GetPeerId(uint8_t out[20]) override { std::memcpy(out, id, 20); }
    uint32_t GetTrackerIp() override { return ip; }
    uint16_t GetTrackerPort() override { return port; }
    void PostMsg(const uint8_t* message, bool urgent) override {
        posted.emplace_back(std::string(reinterpret_cast<const char*>(message), size_t(message[0] << 8 | message[1])), urgent);
    }
};

struct Sent {
    int fd;
    uint32_t ip;
    uint16_t port;
    std::string data;
};

class TudpConnectMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        TammUseManualTick(9000000);
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        frags.Start();
        mgr = std::make_unique<CConnectMgr>(&frags);
        mgr->StartWithoutTimer();
        mgr->SetSendFilter([this](int fd, uint32_t ip, uint16_t port, const uint8_t* d, int n) {
            std::lock_guard<std::mutex> g(sentMutex);
            sent.push_back({fd, ip, port, std::string(reinterpret_cast<const char*>(d), size_t(n))});
            return true;
        });
        CNetworkInterface::SetReliableUdp(mgr.get());
        engineFd = CNetworkInterface::CreateUdpListenSock(0, true);
        ASSERT_TRUE(CNetworkInterface::AddListenSock(engineFd));
        enginePort = CThreadMgr::Instance()->GetListenPort(engineFd);
        SetTudpTracker(&tracker);
        savedNat = g_NATtype.load();
    }
    void TearDown() override {
        SetTudpTracker(nullptr);
        g_NATtype = savedNat;
        CNetworkInterface::Stop();
        CNetworkInterface::SetReliableUdp(nullptr);
        mgr.reset();
        CNetworkInterface::FreeInstance();
        TammSetTickSource(nullptr);
    }
    std::vector<Sent> takeSent() {
        std::lock_guard<std::mutex> g(sentMutex);
        std::vector<Sent> out;
        out.swap(sent);
        return out;
    }

    RawPeer peer;
    CFragmentPool frags;
    std::unique_ptr<CConnectMgr> mgr;
    FakeTracker tracker;
    int engineFd = -1;
    uint16_t enginePort = 0;
    int savedNat = 0;
    std::mutex sentMutex;
    std::vector<Sent> sent;
};

// Which datagrams leave for one representative of each plan, and what ConnectPeer returns.
TEST_F(TudpConnectMgrTest, ConnectPeerSendsWhatItsRuleSays) {
    uint8_t peerId[20] = {};
    peerId[19] = 9;
    HASH hash;
    hash.data[0] = 0x77;
    uint8_t relay[kRelayRequestSize];
    BuildRelayRequest(relay, tracker.id, peerId, hash);
    const std::string relayBytes(reinterpret_cast<char*>(relay), sizeof relay);
    const std::string syn = Wire(0, 0, TUDP_SYN);
    const uint16_t peerPort = htons(peer.port());

    struct Case {
        bool login;
        int own;
        uint8_t peerNat;
        bool result;
        std::vector<std::string> toPeer;
        int toTracker;    // relay requests sent straight to the tracker's port
        int posted;       // urgent relay requests queued on the tracker client
    };
    const Case cases[] = {
        {true, 0, 1, false, {}, 0, 1},      // R
        {true, 1, 1, true, {syn}, 0, 0},    // D
        {true, 2, 4, false, {"0"}, 0, 1},   // P+R
        {true, 3, 2, true, {syn}, 0, 1},    // R+D
        {true, 3, 3, true, {syn}, 2, 0},    // T+D
        {true, 4, 3, false, {}, 0, 0},      // -
        {false, 2, 1, true, {syn}, 0, 0},   // not logged in, full cone: D
        {false, 2, 2, false, {}, 0, 0},     // not logged in, anything else: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "own " << c.own << " peer " << int(c.peerNat) << " login " << c.login);
        tracker.login = c.login;
        tracker.posted.clear();
        g_NATtype = c.own;
        mgr->Close(KEY(kLoopback, peerPort, engineFd));
        mgr->RunTimers();
        takeSent();
        peer.drain();

        EXPECT_EQ(mgr->ConnectPeer(engineFd, kLoopback, peerPort, c.peerNat, peerId, hash), c.result);
        std::vector<std::string> toPeer;
        int toTracker = 0;
        for (const Sent& s : takeSent()) {
            EXPECT_EQ(s.fd, engineFd);
            if (s.port == tracker.port) {
                EXPECT_EQ(s.ip, tracker.ip);
                EXPECT_EQ(s.data, relayBytes);
                ++toTracker;
            } else {
                EXPECT_EQ(s.port, peerPort);
                toPeer.push_back(s.data);
            }
        }
        EXPECT_EQ(toPeer, c.toPeer);
        EXPECT_EQ(toTracker, c.toTracker);
        ASSERT_EQ(int(tracker.posted.size()), c.posted);
        for (auto& p : tracker.posted) {
            EXPECT_EQ(p.first, relayBytes);
            EXPECT_TRUE(p.second);
        }
        // What went to the peer really arrived there over loopback.
        for (const std::string& d : c.toPeer) {
            std::string got;
            ASSERT_TRUE(peer.recv(&got, 1000));
            EXPECT_EQ(got, d);
        }
    }
}

TEST_F(TudpConnectMgrTest, OnlyAWholeSynOpensAConnectionForAnUnknownKey) {
    const KEY key(kLoopback, htons(peer.port()), engineFd);
    peer.sendTo(enginePort, Wire(0, 1, TUDP_SYN));              // ack 1
    peer.sendTo(enginePort, Wire(0, 0, TUDP_ACK));
    peer.sendTo(enginePort, Wire(0, 0, TUDP_SYN) + "tail");     // longer than its length field
    peer.sendTo(enginePort, Wire(0, 0, TUDP_SYN).substr(0, 12));
    peer.sendTo(enginePort, Wire(0, 0, TUDP_SYN));
    Packet p = peer.next();
    EXPECT_EQ(p.type, TUDP_SYNACK);
    EXPECT_TRUE(peer.quiet());
    EXPECT_EQ(mgr->GetConnectionCount(), 1u);
    AutoPtr<CConnection> c;
    ASSERT_TRUE(mgr->FindConnection(key, c));
    EXPECT_EQ(c->GetState(), TUDP_SYN_RECEIVED);
    EXPECT_FALSE(CConnectMgr::IsSyn(reinterpret_cast<const uint8_t*>(Wire(0, 1, TUDP_SYN).data()), 13));
}

// SYNs from 10 000 source ports: the half-open table and the SYN-ACKs stay within the caps, and
// once the half-open entries expire a real peer is accepted again.
TEST_F(TudpConnectMgrTest, SynFloodIsHeldByTheCaps) {
    const std::string syn = Wire(0, 0, TUDP_SYN);
    for (int i = 0; i < 10000; ++i) {
        RawPeer attacker;
        attacker.sendTo(enginePort, syn);
        if (i % 500 == 499) TammAdvanceManualTick(100);  // 2 s of flood on the engine's clock
    }
    // Let the poll thread take all of them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t lastCount = 0;
    int stable = 0;
    while (std::chrono::steady_clock::now() < deadline && stable < 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        size_t n = takeSent().size() + lastCount;
        stable = n == lastCount ? stable + 1 : 0;
        lastCount = n;
    }
    EXPECT_LE(mgr->GetConnectionCount(), kTudpMaxHalfOpenPerIp);
    EXPECT_LE(mgr->GetHalfOpenCount(), kTudpMaxHalfOpenPerIp);
    // The SYN-ACKs: the burst plus the refill over the 2 s the flood took.
    EXPECT_LE(lastCount, size_t(kTudpSynAckBurst + 2 * kTudpSynAckPerSecond));
    EXPECT_GE(lastCount, 1u);

    // Half-open entries expire; then a real peer gets through.
    TammAdvanceManualTick(kTudpHalfOpenMs);
    mgr->RunTimers();
    mgr->RunTimers();
    EXPECT_EQ(mgr->GetConnectionCount(), 0u);
    peer.drain();
    takeSent();
    peer.sendTo(enginePort, syn);
    EXPECT_EQ(peer.next().type, TUDP_SYNACK);
    peer.sendTo(enginePort, Wire(0, 1, TUDP_ACK));
    FragmentLog log(&frags);
    EXPECT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_ACCEPTED) == 1; }));
}

// SYNs at 100 a second from 32 addresses, each from a new port: every address is answered
// within a budget of its own, so a peer never seen before still gets in. A flood from more
// addresses than there is room for still leaves room for an address that has shown before that
// it receives.
TEST_F(TudpConnectMgrTest, SynFloodFromManyAddressesLeavesRoomForNewAndKnownPeers) {
    const std::string syn = Wire(0, 0, TUDP_SYN);
    auto feed = [&](uint32_t ip, uint16_t port, const std::string& d) {
        mgr->OnUdpData(KEY(ip, htons(port), engineFd), reinterpret_cast<const uint8_t*>(d.data()), int(d.size()));
    };
    auto answered = [&](uint32_t ip) {
        int n = 0;
        for (const Sent& s : takeSent()) n += s.ip == ip && Parse(s.data).type == TUDP_SYNACK;
        return n;
    };
    // One source shows that it receives: our SYN to it is answered.
    const KEY known(kLoopback, htons(4321), engineFd);
    ASSERT_TRUE(mgr->Connect(known));
    feed(kLoopback, 4321, Wire(0, 1, TUDP_SYNACK));
    EXPECT_TRUE(mgr->IsKnownSource(kLoopback));
    EXPECT_FALSE(mgr->IsKnownSource(LoopbackAddress(200)));

    struct Case {
        int addresses;
        int perSecond;
        uint32_t newcomer;
        bool newcomerGetsIn;
    };
    const Case cases[] = {{32, 100, LoopbackAddress(200), true}, {200, 400, LoopbackAddress(201), false}};
    uint16_t port = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addresses);
        // 12 s of flood on the engine's clock, the timer pass every 100 ms.
        const int steps = 12 * c.perSecond;
        for (int i = 0; i < steps; ++i) {
            TammAdvanceManualTick(1000 / c.perSecond);
            feed(LoopbackAddress(2 + i % c.addresses), ++port, syn);
            if (i % (c.perSecond / 10) == 0) mgr->RunTimers();
        }
        EXPECT_LE(mgr->GetHalfOpenCount(), kTudpMaxHalfOpen - kTudpHalfOpenReserve);
        takeSent();
        // The newcomer's SYN, in the middle of the flood.
        feed(c.newcomer, 5555, syn);
        TammAdvanceManualTick(1000 / c.perSecond);
        feed(LoopbackAddress(2), ++port, syn);
        if (c.newcomerGetsIn) {
            EXPECT_EQ(answered(c.newcomer), 1);
        }
        // A new port of the known address gets in whatever the flood.
        feed(kLoopback, uint16_t(6000 + c.addresses), syn);
        EXPECT_EQ(answered(kLoopback), 1);
    }
}

// One source address opens at most so many connections, and all sources together so many.
TEST_F(TudpConnectMgrTest, OpenConnectionsAreBoundedPerSourceAndInAll) {
    const std::string syn = Wire(0, 0, TUDP_SYN), ack = Wire(0, 1, TUDP_ACK);
    auto feed = [&](const KEY& k, const std::string& d) {
        mgr->OnUdpData(k, reinterpret_cast<const uint8_t*>(d.data()), int(d.size()));
    };
    auto open = [&](int sources, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            TammAdvanceManualTick(1000);
            for (int source = 0; source < sources; ++source) {
                const KEY k(LoopbackAddress(100 + source), htons(uint16_t(20000 + round)), engineFd);
                feed(k, syn);
                feed(k, ack);
            }
            takeSent();
        }
    };
    open(1, 40);
    EXPECT_EQ(mgr->GetConnectionCount(), kTudpMaxConnectionsPerIp);
    open(40, 40);
    EXPECT_EQ(mgr->GetConnectionCount(), kTudpMaxConnections);
    // Our own connects count in the total too.
    EXPECT_FALSE(mgr->Connect(KEY(kLoopback, htons(7777), engineFd)));
}

TEST_F(TudpConnectMgrTest, NothingWhileStoppedAndTheTimerThreadIsJoinedAtStop) {
    CConnectMgr own(&frags);
    const KEY key(kLoopback, htons(peer.port()), engineFd);
    EXPECT_FALSE(own.Connect(key));
    own.OnUdpData(key, reinterpret_cast<const uint8_t*>(Wire(0, 0, TUDP_SYN).data()), 13);
    EXPECT_EQ(own.GetConnectionCount(), 0u);
    EXPECT_EQ(own.Start(), 1);
    EXPECT_TRUE(own.Connect(key));
    EXPECT_EQ(own.Stop(), 0);
    EXPECT_FALSE(own.Connect(KEY(kLoopback, htons(1), engineFd)));
}

}  // namespace
