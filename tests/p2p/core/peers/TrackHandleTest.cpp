// The tracker-reply handler over real parts: the stand-in vendor tracker and a logged-in agent,
// a real dispatch manager and socket layer on loopback (peers are listening sockets of the
// test), the real message pool's tables, channel manager and task manager; only the live peer
// table is the in-memory one of the channel tests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "p2p/core/api/MsgPool.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/IniFile.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/TrackHandle.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "p2p/core/peers/TrackerWire.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "tests/p2p/core/live/ChannelTestSupport.h"
#include "tests/p2p/core/tasks/TaskTestSupport.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/VendorTracker.h"

namespace {

const uint32_t kLoopback = htonl(0x7F000001);
// Public addresses for the duplicate rules. A is only ever registered, never connected; B is
// the limited broadcast address, which no TCP connect or unflagged UDP send can leave the host for.
const uint32_t kPublicA = inet_addr("203.0.113.5");
const uint32_t kPublicB = htonl(0xFFFFFFFFu);
// Other loopback addresses standing for the device's own address.
const uint32_t kDeviceIp = htonl(0x7F000002);
const uint32_t kHostIp = htonl(0x7F000003);

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A loopback socket of the test standing for a peer: TCP listening, or UDP.
struct PeerSocket {
    explicit PeerSocket(bool tcp) {
        fd = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (tcp) ::listen(fd, 64);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~PeerSocket() {
        for (int c : accepted) ::close(c);
        ::close(fd);
    }
    bool readable(int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    // TCP: one connection accepted within `ms`.
    bool accept(int ms = 3000) {
        if (!readable(ms)) return false;
        int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) accepted.push_back(c);
        return c >= 0;
    }
    // UDP: one datagram within `ms`.
    bool receive(std::string& out, sockaddr_in& from, int ms = 3000) {
        if (!readable(ms)) return false;
        char buf[2048];
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return false;
        out.assign(buf, size_t(n));
        return true;
    }
    // UDP: datagrams until one equals `want` (earlier SYNs may be resent meanwhile).
    bool receiveExactly(const std::string& want, sockaddr_in& from) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::string got;
        while (std::chrono::steady_clock::now() < end)
            if (receive(got, from, 100) && got == want) return true;
        return false;
    }
    uint16_t netPort() const { return htons(port); }
    int fd = -1;
    uint16_t port = 0;
    std::vector<int> accepted;
};

void tailOf(uint8_t tail[12], int n) {
    char text[13];
    snprintf(text, sizeof text, "TAIL%08d", n);
    std::memcpy(tail, text, 12);
}

std::string str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

class TrackHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = CEngineSettings::Get();
        CEngineSettings s = savedSettings_;
        s.peerListenIp = kLoopback;
        s.liveFirstChannelRestart = false;
        CEngineSettings::Set(s);
        GetStoredPeerId(savedStoredId_);
        savedNat_ = g_NATtype.load();
        savedLocalIp_ = g_uLocalIp.load();
        g_NATtype.store(0);

        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        dispatch_ = std::make_unique<CDispatchMgr>(&dataPool_);
        SetLivePeerGroupFactory(&channeltest::MakeMemoryGroup);
        TaskLinks::SetManager(&tasks_);

        standin::Service::Options options;
        options.features = {"tracker"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        tracker_ = standin_->service().feature<standin::VendorTracker>("tracker");
        TrackerAgentConfig config;
        config.localIp = kLoopback;
        config.bindIp = kLoopback;
        config.localPortHost = own_.port;
        config.trackerIp = kLoopback;
        config.trackerPortHost = uint16_t(standin_->port("tracker"));
        config.heartBeatMs = 300;
        ASSERT_TRUE(agent_.Run(config, nullptr));
        ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));

        MsgPoolLinks links;
        links.dispatch = dispatch_.get();
        links.channels = &channels_;
        links.tasks = &tasks_;
        links.tracker = &agent_;
        pool_ = std::make_unique<CMsgPool>(links);
        TrackHandleLinks h;
        h.tracker = &agent_;
        h.pool = pool_.get();
        h.tasks = &tasks_;
        h.channels = &channels_;
        h.dispatch = dispatch_.get();
        h.hostIp = [this] { return hostIp_; };
        h.listenPort = [this] { return own_.port; };
        h.iniPath = [this] { return ini_; };
        handle_ = std::make_unique<CTrackHandle>(h);
        links.trackHandle = handle_.get();
        pool_->SetLinks(links);

        std::memset(taskHash_.data, 0x11, 20);
        std::memset(liveHash_.data, 0x22, 20);
        ASSERT_GE(tasks_.CreateHttpTask(taskHash_, world_.ContentPath(taskHash_), 13, "http://127.0.0.1/t", "key:t",
                                        "ref", false, nullptr),
                  0);
        ASSERT_TRUE(channels_.CreateChannel(liveHash_, "http://live.example/a.flv", "tag"));
    }
    void TearDown() override {
        agent_.Stop();
        pool_.reset();
        handle_.reset();
        dispatch_.reset();
        CNetworkInterface::Stop();
        CNetworkInterface::FreeInstance();
        SetLivePeerGroupFactory(nullptr);
        TaskLinks::SetManager(&world_.manager);
        standin_.reset();
        TammSetTickSource(nullptr);
        SetStoredPeerId(savedStoredId_);
        g_NATtype.store(savedNat_);
        g_uLocalIp.store(savedLocalIp_);
        CEngineSettings::Set(savedSettings_);
    }

    // Hands every reply the agent queued to the pool's reader until `done` holds.
    bool pump(const std::function<bool()>& done, int ms = 5000) {
        return waitFor([&] {
            uint8_t buffer[CMsgPool::kTrackerBufferSize];
            uint32_t size = sizeof buffer;
            while (agent_.PopMsg(buffer, size)) {
                pool_->ReadTrackerMsg(buffer, size);
                size = sizeof buffer;
            }
            return done();
        }, ms);
    }
    struct Entry {
        int tail;
        uint32_t ip;
        uint16_t port;  // host order
        uint8_t nat = 0;
        uint8_t flag = 4;
    };
    std::vector<uint8_t> peersReply(const HASH& hash, uint8_t status, const std::vector<Entry>& entries) {
        std::vector<uint8_t> r(32 + 20 * entries.size(), 0);
        TrkPut16(r.data(), uint16_t(r.size()));
        TrkPut16(r.data() + 2, kTrkGetPeers);
        std::memcpy(r.data() + 8, hash.data, 20);
        r[28] = status;
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = r.data() + 32 + 20 * i;
            tailOf(e, entries[i].tail);
            std::memcpy(e + 12, &entries[i].ip, 4);
            TrkPut16(e + 16, entries[i].port);
            e[18] = entries[i].nat;
            e[19] = entries[i].flag;
        }
        return r;
    }
    // The task peer registered with this tail (false when none).
    bool taskPeer(int tail, CTaskMgr::TaskPeer& out) {
        uint8_t t[12];
        tailOf(t, tail);
        for (const auto& p : tasks_.GetPeers(taskHash_))
            if (std::memcmp(p.peerId + 8, t, 12) == 0) {
                out = p;
                return true;
            }
        return false;
    }
    channeltest::MemoryPeerGroup* liveGroup() {
        AutoPtr<CChannel> channel;
        EXPECT_TRUE(channels_.FindChannel(liveHash_, channel));
        return static_cast<channeltest::MemoryPeerGroup*>(channel->GetPeerGroup());
    }
    bool livePeer(int tail, KEY& key, std::string& id) {
        uint8_t t[12];
        tailOf(t, tail);
        auto* group = liveGroup();
        std::lock_guard<std::mutex> g(group->m);
        for (auto& [k, peer] : group->peers)
            if (std::memcmp(peer->peerId + 8, t, 12) == 0) {
                key = k;
                id = str(peer->peerId, 20);
                return true;
            }
        return false;
    }
    ConnInfo conn(const KEY& key) {
        ConnInfo info;
        EXPECT_TRUE(dispatch_->GetConnInfo(key, info));
        return info;
    }
    int trackAnswered(const HASH& hash) {
        for (const TrackInfo& t : pool_->GetTracks())
            if (t.hash == hash) return t.answered;
        return -1;
    }
    std::vector<uint8_t> stunNotify(const HASH& hash, const char id[21], uint16_t port, uint8_t nat) {
        std::vector<uint8_t> n(kTrkStunNotifyBytes, 0);
        TrkPut16(n.data(), uint16_t(n.size()));
        TrkPut16(n.data() + 2, kTrkStunNotify);
        std::memcpy(n.data() + 8, hash.data, 20);
        std::memcpy(n.data() + 28, id, 20);
        std::memcpy(n.data() + 48, &kLoopback, 4);
        TrkPut16(n.data() + 52, port);
        n[54] = nat;
        return n;
    }

    CEngineSettings savedSettings_;
    uint8_t savedStoredId_[20] = {};
    int savedNat_ = 0;
    uint32_t savedLocalIp_ = 0;
    tasktest::TaskWorld world_;
    std::string ini_ = world_.root + "/NxNetCfg.ini";
    CTaskMgr tasks_;
    CChannelMgr channels_;
    CDataPool dataPool_;
    std::unique_ptr<CDispatchMgr> dispatch_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::VendorTracker> tracker_;
    CTrackerAgent agent_;
    std::unique_ptr<CMsgPool> pool_;
    std::unique_ptr<CTrackHandle> handle_;
    PeerSocket own_{true};    // the engine's own listen port
    PeerSocket other_{true};  // another engine on this host
    PeerSocket udp_{false};   // a peer reached over reliable UDP
    uint32_t hostIp_ = kHostIp;
    HASH taskHash_, liveHash_;
};

}  // namespace

TEST_F(TrackHandleTest, APeerListSkipsTheEngineByAddressAndPortAndReportsItsOutcome) {
    g_uLocalIp.store(kDeviceIp);
    pool_->AddTammTrack(taskHash_);
    pool_->AddTliveTrack(liveHash_);
    tasks_.SetPeersRequested(taskHash_, true);
    // Own public address (the login's 127.0.0.1) and own port; the device address and own
    // port; the same address on another engine's port.
    const std::vector<Entry> taskEntries = {{1, kLoopback, own_.port}, {2, kDeviceIp, own_.port}, {3, kLoopback, other_.port}};
    auto none = peersReply(taskHash_, 1, taskEntries);
    handle_->HdGetPeers(none.data(), uint32_t(none.size()));
    EXPECT_TRUE(pool_->GetKeysOfHash(taskHash_).empty());
    EXPECT_EQ(0, trackAnswered(taskHash_));  // status 1: kind 0, which answers no track
    EXPECT_TRUE(tasks_.IsWaitingPeers(taskHash_));

    auto reply = peersReply(taskHash_, 0, taskEntries);
    handle_->HdGetPeers(reply.data(), uint32_t(reply.size()));
    ASSERT_EQ(1u, pool_->GetKeysOfHash(taskHash_).size());
    EXPECT_EQ(htons(other_.port), pool_->GetKeysOfHash(taskHash_).begin()->port);
    EXPECT_TRUE(other_.accept());
    EXPECT_EQ(1, trackAnswered(taskHash_));
    EXPECT_FALSE(tasks_.IsWaitingPeers(taskHash_));
    CTaskMgr::TaskPeer peer;
    EXPECT_FALSE(taskPeer(1, peer));
    EXPECT_FALSE(taskPeer(2, peer));
    ASSERT_TRUE(taskPeer(3, peer));
    EXPECT_EQ(1, peer.kind);

    // A channel's own address is the login's device address (hostIp_) or the public one.
    const std::vector<Entry> liveEntries = {{4, kHostIp, own_.port}, {5, kLoopback, own_.port}, {6, kLoopback, other_.port}};
    auto live = peersReply(liveHash_, 0, liveEntries);
    handle_->HdGetPeers(live.data(), uint32_t(live.size()));
    EXPECT_EQ(1u, pool_->GetKeysOfHash(liveHash_).size());
    EXPECT_EQ(1, liveGroup()->GetPeerCount());
    EXPECT_TRUE(other_.accept());
    EXPECT_EQ(1, trackAnswered(liveHash_));
}

TEST_F(TrackHandleTest, EachPeerGetsTransportProtocolAndIdByNatAndVersionFlag) {
    const struct {
        bool live;
        uint8_t nat, flag;
        int result;  // 0 added, -1 not
        int32_t transport, protocol;
        const char* digits;
    } cases[] = {
        {false, 0, 0, 0, TRANSPORT_TCP, PROTOCOL_BT, "0000"},
        {false, 0, 1, 0, TRANSPORT_TCP, PROTOCOL_BT, "0054"},
        {false, 0, 2, 0, TRANSPORT_TCP, PROTOCOL_TAMM_HTTP, "0057"},
        {false, 0, 3, 0, TRANSPORT_TCP, PROTOCOL_TAMM, "0058"},
        {false, 0, 4, 0, TRANSPORT_TCP, PROTOCOL_TAMM_PLUS, "0000"},
        {false, 0, 5, -1, 0, 0, nullptr},                       // a version this engine cannot speak
        {false, 1, 2, 0, TRANSPORT_TUDP, PROTOCOL_BT, "0057"},  // reliable UDP speaks the plain wire
        {false, 5, 4, -1, 0, 0, nullptr},                       // no route to a symmetric firewall
        {true, 0, 2, 0, TRANSPORT_TCP, PROTOCOL_TLIVE, "0057"},
        {true, 0, 5, 0, TRANSPORT_TCP, PROTOCOL_TLIVE, "0000"},
        {true, 1, 4, 0, TRANSPORT_TUDP, PROTOCOL_TLIVE, "0000"},
        {true, 5, 4, -1, 0, 0, nullptr},
    };
    int tail = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "live " << c.live << " nat " << int(c.nat) << " flag " << int(c.flag));
        ++tail;
        uint8_t t[12];
        tailOf(t, tail);
        const uint16_t port = c.nat == 0 ? other_.netPort() : udp_.netPort();
        const HASH& hash = c.live ? liveHash_ : taskHash_;
        const size_t keysBefore = pool_->GetKeysOfHash(hash).size();
        const int r = c.live ? handle_->AddOneTlivePeer(hash, t, kLoopback, port, c.nat, c.flag)
                             : handle_->AddOneTammPeer(hash, t, kLoopback, port, c.nat, c.flag, 1);
        EXPECT_EQ(c.result, r);
        KEY key;
        std::string id;
        bool found;
        if (c.live) {
            found = livePeer(tail, key, id);
        } else {
            CTaskMgr::TaskPeer peer;
            found = taskPeer(tail, peer);
            key = peer.key;
            id = str(peer.peerId, 20);
        }
        if (c.result != 0) {
            // A failed peer leaves nothing behind: no registration, no binding, no record.
            EXPECT_FALSE(found);
            EXPECT_EQ(keysBefore, pool_->GetKeysOfHash(hash).size());
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(std::string("TAMM") + c.digits + str(t, 12), id);
        EXPECT_TRUE(pool_->IsKeyExist(key));
        ConnInfo info = conn(key);
        EXPECT_EQ(c.transport, info.transport);
        EXPECT_EQ(c.protocol, info.protocol);
        if (c.transport == TRANSPORT_TCP) {
            EXPECT_TRUE(other_.accept());
        } else {
            std::string datagram;
            sockaddr_in from{};
            EXPECT_TRUE(udp_.receive(datagram, from));  // the reliable transport's SYN
            EXPECT_GE(datagram.size(), 13u);
        }
    }
}

TEST_F(TrackHandleTest, AKnownTailIsSkippedFromAPublicAddressAndReplacedFromALanOne) {
    uint8_t id[20];
    std::memcpy(id, "TAMM0000", 8);
    tailOf(id + 8, 7);
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "task");
        const HASH& hash = live ? liveHash_ : taskHash_;
        // The peer is known under a public address (never connected in this test).
        const KEY old(kPublicA, htons(6000), 900001);
        ASSERT_TRUE(pool_->InsertKeyHash(old, hash));
        if (live)
            ASSERT_TRUE(channels_.AddOnePeer(hash, old, kPublicA, htons(6000), true, 0, 1, id));
        else
            ASSERT_EQ(0, tasks_.AddOnePeer(hash, old, kPublicA, htons(6000), true, 0, 1, id, 1));
        auto add = [&](uint32_t ip, uint16_t port) {
            return live ? handle_->AddOneTlivePeer(hash, id + 8, ip, port, 0, 4)
                        : handle_->AddOneTammPeer(hash, id + 8, ip, port, 0, 4, 1);
        };
        EXPECT_EQ(-1, add(kPublicB, htons(6001)));
        EXPECT_TRUE(pool_->IsKeyExist(old));

        EXPECT_EQ(0, add(kLoopback, other_.netPort()));
        EXPECT_FALSE(pool_->IsKeyExist(old));
        ASSERT_EQ(1u, pool_->GetKeysOfHash(hash).size());
        const KEY now = *pool_->GetKeysOfHash(hash).begin();
        EXPECT_EQ(kLoopback, now.ip);
        KEY registered;
        if (live) {
            std::string ignored;
            ASSERT_TRUE(livePeer(7, registered, ignored));
        } else {
            ASSERT_TRUE(tasks_.GetPeerKeyById(hash, id, registered));
        }
        EXPECT_TRUE(registered == now);
        EXPECT_TRUE(other_.accept());

        // A LAN address never replaces another LAN address.
        EXPECT_EQ(-1, add(kLoopback, udp_.netPort()));
        EXPECT_EQ(1u, pool_->GetKeysOfHash(hash).size());
    }
}

TEST_F(TrackHandleTest, StunNotifyConnectsByPeerClassAtABoundedRate) {
    TammUseManualTick(TammGetTickCount());
    // Version 0057: class 2, spoken over TCP as protocol 1.
    auto first = stunNotify(taskHash_, "XXXX0057TAIL00000001", other_.port, 0);
    handle_->HdStunNotify(first.data(), uint32_t(first.size()));
    CTaskMgr::TaskPeer peer;
    ASSERT_TRUE(taskPeer(1, peer));
    EXPECT_EQ("TAMM0057TAIL00000001", str(peer.peerId, 20));
    EXPECT_EQ(PROTOCOL_TAMM_HTTP, conn(peer.key).protocol);
    EXPECT_EQ(TRANSPORT_TCP, conn(peer.key).transport);
    EXPECT_TRUE(other_.accept());
    // Known already: nothing more.
    handle_->HdStunNotify(first.data(), uint32_t(first.size()));
    EXPECT_EQ(1u, tasks_.GetPeers(taskHash_).size());

    // A flood of notifications makes at most the limit's connections a second.
    for (int i = 2; i <= 20; ++i) {
        char id[21];
        snprintf(id, sizeof id, "TAMM0121TAIL%08d", i);
        auto n = stunNotify(taskHash_, id, other_.port, 0);
        handle_->HdStunNotify(n.data(), uint32_t(n.size()));
    }
    EXPECT_EQ(size_t(CTrackHandle::kStunConnectsPerSecond), tasks_.GetPeers(taskHash_).size());
    // The same peer again a second later (its first connection gone) waits its own interval.
    TammAdvanceManualTick(1001);
    pool_->CloseKey(peer.key);
    tasks_.DelOnePeer(taskHash_, peer.key);
    handle_->HdStunNotify(first.data(), uint32_t(first.size()));
    EXPECT_FALSE(taskPeer(1, peer));
    TammAdvanceManualTick(CTrackHandle::kStunPeerMs);
    handle_->HdStunNotify(first.data(), uint32_t(first.size()));
    EXPECT_TRUE(taskPeer(1, peer));

    // NAT 1 over reliable UDP; for a channel (no task) nothing is opened.
    auto udp = stunNotify(taskHash_, "TAMM0121TAIL00000050", udp_.port, 1);
    handle_->HdStunNotify(udp.data(), uint32_t(udp.size()));
    ASSERT_TRUE(taskPeer(50, peer));
    EXPECT_EQ(TRANSPORT_TUDP, conn(peer.key).transport);
    EXPECT_EQ(PROTOCOL_BT, conn(peer.key).protocol);
    std::string datagram;
    sockaddr_in from{};
    EXPECT_TRUE(udp_.receive(datagram, from));
    auto live = stunNotify(liveHash_, "TAMM0121TAIL00000051", other_.port, 0);
    handle_->HdStunNotify(live.data(), uint32_t(live.size()));
    EXPECT_TRUE(pool_->GetKeysOfHash(liveHash_).empty());

    // Behind a full-cone-like NAT (own type 2) a NAT-4 peer gets the one-byte opening datagram
    // from the tracker socket, and no connection.
    g_NATtype.store(2);
    TammAdvanceManualTick(1001);
    auto open = stunNotify(taskHash_, "TAMM0121TAIL00000060", udp_.port, 4);
    handle_->HdStunNotify(open.data(), uint32_t(open.size()));
    ASSERT_TRUE(udp_.receiveExactly("0", from));
    EXPECT_EQ(agent_.GetBoundPortHost(), ntohs(from.sin_port));
    EXPECT_FALSE(taskPeer(60, peer));
}

TEST_F(TrackHandleTest, ShareResultsMarkTheTaskAndNotLoggedInSharesAgain) {
    auto result = [&](uint16_t command, uint8_t code) {
        std::vector<uint8_t> r(command == kTrkShare ? kTrkShareReplyBytes : kTrkUnshareReplyBytes, 0);
        TrkPut16(r.data(), uint16_t(r.size()));
        TrkPut16(r.data() + 2, command);
        std::memcpy(r.data() + 8, taskHash_.data, 20);
        if (command == kTrkShare) r[28] = code;
        pool_->ReadTrackerMsg(r.data(), uint32_t(r.size()));
    };
    const int sharesBefore = tracker_->count(kTrkShare);
    result(kTrkShare, 3);
    EXPECT_EQ(1, tasks_.GetSharedTaskCount());
    result(kTrkUnshare, 0);
    EXPECT_EQ(0, tasks_.GetSharedTaskCount());
    result(kTrkShare, 2);
    EXPECT_EQ(1, tasks_.GetSharedTaskCount());
    // Result 2 queued the share again, and it reaches the tracker.
    EXPECT_TRUE(waitFor([&] { return tracker_->count(kTrkShare) == sharesBefore + 1; }));
    EXPECT_EQ(1u, tracker_->sources(str(taskHash_.data, 20)).size());
}

TEST_F(TrackHandleTest, LoginAndAForgettingTrackerShareTheOpenChannelAgain) {
    const uint8_t zero[20] = {};
    SetStoredPeerId(zero);
    const std::string live = str(liveHash_.data, 20);
    // The queued copy of the login result: flags asked, the new id stored, the channel shared.
    ASSERT_TRUE(pump([&] {
        uint8_t flags[4];
        GetHandshakeFlags(flags);
        return flags[3] == 4 && tracker_->sources(live).size() == 1;
    }));
    uint8_t flags[4];
    GetHandshakeFlags(flags);
    EXPECT_EQ(std::string("\1\2\3\4", 4), str(flags, 4));
    uint8_t own[20], stored[20];
    agent_.GetPeerId(own);
    GetStoredPeerId(stored);
    EXPECT_EQ(str(own, 20), str(stored, 20));
    char text[41] = {};
    ASSERT_EQ(40, TammGetPrivateProfileString("TERMINAL", "UserID", "", text, sizeof text, ini_.c_str()));
    HASH scrambled;
    HexToHash(text, scrambled);
    uint8_t decoded[20];
    DecodeBuffer(scrambled.data, decoded, 20, CEngineSettings::Get().engineScramblerKey);
    EXPECT_EQ(str(own, 20), str(decoded, 20));
    EXPECT_EQ(own_.netPort(), tracker_->sources(live)[0].port);

    // The tracker restarts: the next heartbeat (status 2) logs in again and the channel is a
    // source again; its track is asked again.
    pool_->AddTliveTrack(liveHash_);
    ASSERT_TRUE(pool_->SetTrackAnswered(liveHash_, kVendorTrackerUrl, 3));
    const int logins = tracker_->count(kTrkLogin);
    tracker_->forgetAll();
    ASSERT_TRUE(tracker_->sources(live).empty());
    EXPECT_TRUE(pump([&] { return tracker_->sources(live).size() == 1; }, 8000));
    EXPECT_GT(tracker_->count(kTrkLogin), logins);
    EXPECT_EQ(0, trackAnswered(liveHash_));
}

// One peer list, whoever wrote it, makes a bounded number of connects: only the first
// kPeersPerReply entries are read, at most kPeerConnectsPerSecond connects go out a second over
// all replies, and none to the tracker's own address and port.
TEST_F(TrackHandleTest, APeerListConnectsABoundedNumberAndNeverTheTracker) {
    TammUseManualTick(TammGetTickCount());
    const uint16_t trackerPort = uint16_t(standin_->port("tracker"));
    auto keysAt = [&](uint16_t port) {
        int n = 0;
        for (const KEY& k : pool_->GetKeysOfHash(liveHash_)) n += ntohs(k.port) == port;
        return n;
    };
    // Entries past the first kPeersPerReply are not read: the first ones are the engine itself.
    std::vector<Entry> list;
    for (int i = 0; i < 73; ++i) {
        const bool own = size_t(i) < CTrackHandle::kPeersPerReply;
        list.push_back({1000 + i, kLoopback, own ? own_.port : other_.port});
    }
    auto skipped = peersReply(liveHash_, 0, list);
    handle_->HdGetPeers(skipped.data(), uint32_t(skipped.size()));
    EXPECT_TRUE(pool_->GetKeysOfHash(liveHash_).empty());

    // A full list of new peers led by the tracker's own address: the tracker is never connected
    // and the second's budget is all that goes out, for this reply and the next together.
    list.clear();
    list.push_back({2000, kLoopback, trackerPort, 1});
    for (int i = 1; i < 73; ++i) list.push_back({2000 + i, kLoopback, other_.port});
    auto flood = peersReply(liveHash_, 0, list);
    handle_->HdGetPeers(flood.data(), uint32_t(flood.size()));
    handle_->HdGetPeers(flood.data(), uint32_t(flood.size()));
    EXPECT_EQ(0, keysAt(trackerPort));
    EXPECT_EQ(CTrackHandle::kPeerConnectsPerSecond, keysAt(other_.port));

    // The next second has a budget of its own.
    list.clear();
    for (int i = 0; i < 73; ++i) list.push_back({3000 + i, kLoopback, other_.port});
    auto later = peersReply(liveHash_, 0, list);
    TammAdvanceManualTick(1000);
    handle_->HdGetPeers(later.data(), uint32_t(later.size()));
    EXPECT_EQ(2 * CTrackHandle::kPeerConnectsPerSecond, keysAt(other_.port));
    EXPECT_EQ(0, keysAt(trackerPort));
}
