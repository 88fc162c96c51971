#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "p2p/core/base/thread.h"
#include "p2p/core/net/ConnectMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/TudpTestKit.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "p2p/core/peers/TrackerWire.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/VendorTracker.h"

namespace {
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class TrackerAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Service::Options options;
        options.features = {"tracker"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        tracker_ = standin_->service().feature<standin::VendorTracker>("tracker");
        config_.localIp = htonl(0x7F000001);
        config_.bindIp = htonl(0x7F000001);
        config_.localPortHost = 0;
        config_.trackerIp = htonl(0x7F000001);
        config_.trackerPortHost = uint16_t(standin_->port("tracker"));
    }
    void TearDown() override {
        agent_.Stop();
        standin_.reset();
    }
    // Sends a datagram to the agent's socket from a socket of its own (another port).
    void sendFromElsewhere(const std::vector<uint8_t>& bytes) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7F000001);
        to.sin_port = htons(agent_.GetBoundPortHost());
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
    }

    // Takes every queued reply, handing each to `seen`, until `done` holds or the wait ends.
    void popUntil(const std::function<void(const uint8_t*)>& seen, const std::function<bool()>& done) {
        waitFor([&] {
            uint8_t buffer[1600];
            uint32_t size = sizeof buffer;
            while (agent_.PopMsg(buffer, size)) {
                seen(buffer);
                size = sizeof buffer;
            }
            return done();
        });
    }

    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::VendorTracker> tracker_;
    TrackerAgentConfig config_;
    CTrackerAgent agent_;
};
}  // namespace

TEST_F(TrackerAgentTest, LogsInWithStoredIdAtCurrentVersionAndQueuesTheLoginCopy) {
    const uint8_t stored[21] = "TAMM0100AD41EF012345";
    ASSERT_TRUE(agent_.Run(config_, stored));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    uint8_t id[20];
    agent_.GetPeerId(id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 20), "TAMM0121AD41EF012345");
    EXPECT_EQ(agent_.GetPublicIp(), htonl(0x7F000001));
    uint8_t buffer[1600];
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(waitFor([&] { size = sizeof buffer; return agent_.PopMsg(buffer, size); }));
    EXPECT_EQ(TrkCommand(buffer), kTrkLogin);
    EXPECT_EQ(size, kTrkLoginReplyBytes);
}

TEST_F(TrackerAgentTest, ShareAndGetPeersReachTheTrackerAndReplyQueue) {
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    HASH hash;
    std::memset(hash.data, 7, 20);
    uint8_t id[20];
    agent_.GetPeerId(id);
    auto share = BuildTrkHashMsg(kTrkShare, id, hash);
    agent_.PostMsg(share.data(), false);
    ASSERT_TRUE(waitFor([&] { return tracker_->sources(std::string(20, '\7')).size() == 1; }));
    auto peers = BuildTrkHashMsg(kTrkGetPeers, id, hash);
    agent_.PostMsg(peers.data(), true);
    bool sawPeers = false, sawShare = false;
    popUntil(
        [&](const uint8_t* reply) {
            sawPeers = sawPeers || TrkCommand(reply) == kTrkGetPeers;
            sawShare = sawShare || TrkCommand(reply) == kTrkShare;
        },
        [&] { return sawPeers && sawShare; });
    EXPECT_TRUE(sawPeers);
    EXPECT_TRUE(sawShare);
}

TEST_F(TrackerAgentTest, AQueuedMessageEndsTheRoutinesWaitAndGoesAtOnce) {
    // A pass far longer than the waits below: only the wake of queueing can send in time.
    config_.udpPassMs = 60000;
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    uint8_t id[20];
    agent_.GetPeerId(id);
    for (uint8_t n = 1; n <= 3; ++n) {
        HASH hash;
        std::memset(hash.data, n, 20);
        auto share = BuildTrkHashMsg(kTrkShare, id, hash);
        agent_.PostMsg(share.data(), false);
        EXPECT_TRUE(waitFor([&] { return tracker_->sources(std::string(20, char(n))).size() == 1; }))
            << "share " << int(n);
    }
    // Stop does not wait the pass out either.
    const auto before = std::chrono::steady_clock::now();
    agent_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

TEST_F(TrackerAgentTest, SpoofedAndStaleRepliesAreIgnored) {
    tracker_->setDropReplies(true);  // the login waits unanswered
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return tracker_->count(kTrkLogin) >= 1; }));
    // A login result from another port, and one from the tracker's port with a sequence no
    // login carries: neither logs the engine in nor redirects it.
    std::vector<uint8_t> forged(16, 0);
    TrkPut16(forged.data(), 16);
    TrkPut16(forged.data() + 2, kTrkLogin);
    TrkPut32(forged.data() + 4, 36);
    forged[14] = 3;  // redirect
    forged[8] = 10;
    sendFromElsewhere(forged);
    ASSERT_TRUE(waitFor([&] { return agent_.IgnoredReplies() >= 1; }));
    EXPECT_EQ(agent_.GetTrackerIp(), htonl(0x7F000001));
    tracker_->setDropReplies(false);
    tracker_->setSpoofSequence(true);
    ASSERT_TRUE(waitFor([&] { return agent_.IgnoredReplies() >= 2; }, 8000));
    EXPECT_FALSE(agent_.IsLogin());
    tracker_->setSpoofSequence(false);
    EXPECT_TRUE(waitFor([&] { return agent_.IsLogin(); }, 8000));
}

TEST_F(TrackerAgentTest, OversizedReplyIsDroppedNotLeftAtTheHead) {
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    uint8_t buffer[1600];
    uint32_t size = 4;  // shorter than the queued login copy
    EXPECT_FALSE(agent_.PopMsg(buffer, size));
    size = sizeof buffer;
    EXPECT_FALSE(agent_.PopMsg(buffer, size));
}

TEST_F(TrackerAgentTest, AForgettingTrackerStartsAFreshLoginAndTheHeartbeatAnswerIsQueued) {
    config_.heartBeatMs = 300;
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    ASSERT_TRUE(waitFor([&] { return tracker_->count(kTrkHeartBeat) >= 1; }));
    const int logins = tracker_->count(kTrkLogin);
    tracker_->forgetAll();
    ASSERT_TRUE(waitFor([&] { return tracker_->count(kTrkLogin) > logins && tracker_->loggedInCount() == 1; }));
    EXPECT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    // The reply thread gets the status-2 answer (so the reply handler shares again) and the
    // fresh login's result.
    bool sawForgotten = false, sawLogin = false;
    popUntil(
        [&](const uint8_t* reply) {
            sawForgotten = sawForgotten || (TrkCommand(reply) == kTrkHeartBeat && reply[8] == 2);
            sawLogin = sawLogin || TrkCommand(reply) == kTrkLogin;
        },
        [&] { return sawForgotten && sawLogin; });
    EXPECT_TRUE(sawForgotten);
    EXPECT_TRUE(sawLogin);
}

TEST_F(TrackerAgentTest, RepliesFromAnotherAddressNeverReachTheReplyQueue) {
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    popUntil([](const uint8_t*) {}, [] { return true; });
    // A stun notify and a heartbeat "forgotten" from a stranger: neither is handed on nor
    // starts a login.
    std::vector<uint8_t> notify(kTrkStunNotifyBytes, 0);
    TrkPut16(notify.data(), uint16_t(notify.size()));
    TrkPut16(notify.data() + 2, kTrkStunNotify);
    std::vector<uint8_t> forgotten(kTrkHeartBeatReplyBytes, 0);
    TrkPut16(forgotten.data(), uint16_t(forgotten.size()));
    TrkPut16(forgotten.data() + 2, kTrkHeartBeat);
    forgotten[8] = 2;
    const int logins = tracker_->count(kTrkLogin);
    const int ignoredBefore = agent_.IgnoredReplies();
    sendFromElsewhere(notify);
    sendFromElsewhere(forgotten);
    ASSERT_TRUE(waitFor([&] { return agent_.IgnoredReplies() >= ignoredBefore + 2; }));
    uint8_t buffer[1600];
    uint32_t size = sizeof buffer;
    EXPECT_FALSE(agent_.PopMsg(buffer, size));
    EXPECT_TRUE(agent_.IsLogin());
    EXPECT_EQ(logins, tracker_->count(kTrkLogin));
}

// The agent is the reliable-UDP manager's tracker: a relay request the manager makes leaves
// through the agent's queue under the agent's id and reaches the wanted peer as a stun notify,
// and a SYN that arrives on the agent's socket opens a connection that answers from it.
TEST_F(TrackerAgentTest, AsTheReliableUdpTrackerItCarriesRelayRequestsAndTakesSyns) {
    config_.natType = 3;
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    EXPECT_EQ(htons(uint16_t(standin_->port("tracker"))), agent_.GetTrackerPort());
    CFragmentPool fragments;
    fragments.Start();
    CConnectMgr manager(&fragments);
    manager.StartWithoutTimer();
    CNetworkInterface::SetReliableUdp(&manager);
    SetTudpTracker(&agent_);
    struct Uninstall {
        int nat = g_NATtype.load();
        ~Uninstall() {
            SetTudpTracker(nullptr);
            CNetworkInterface::SetReliableUdp(nullptr);
            g_NATtype = nat;
        }
    } uninstall;

    // The wanted peer: a plain socket logged in under its own id.
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(0x7F000001);
    ASSERT_EQ(0, bind(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    timeval timeout{2, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    socklen_t len = sizeof addr;
    getsockname(peer, reinterpret_cast<sockaddr*>(&addr), &len);
    const uint8_t peerId[21] = "TAMM0121BBBB00000002";
    auto login = BuildTrkLogin(peerId, htonl(0x7F000001), ntohs(addr.sin_port), 2);
    sockaddr_in trackerAddr{};
    trackerAddr.sin_family = AF_INET;
    trackerAddr.sin_addr.s_addr = htonl(0x7F000001);
    trackerAddr.sin_port = htons(uint16_t(standin_->port("tracker")));
    sendto(peer, login.data(), login.size(), 0, reinterpret_cast<sockaddr*>(&trackerAddr), sizeof trackerAddr);
    uint8_t got[1500];
    ASSERT_GT(recv(peer, got, sizeof got, 0), 0);  // its login result

    // Own type 3 towards a peer of type 2: a relay request through the queue, then a SYN.
    g_NATtype = 3;
    HASH hash;
    std::memset(hash.data, 0x42, 20);
    const int connectionSocket = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_TRUE(manager.ConnectPeer(connectionSocket, addr.sin_addr.s_addr, addr.sin_port, 2, peerId, hash));
    std::string notify, syn;
    for (int i = 0; i < 4 && (notify.empty() || syn.empty()); ++i) {
        const ssize_t n = recv(peer, got, sizeof got, 0);
        if (n <= 0) break;
        const std::string d(reinterpret_cast<char*>(got), size_t(n));
        if (n == kTrkStunNotifyBytes && TrkCommand(got) == kTrkStunNotify) notify = d;
        if (n == 13) syn = d;
    }
    uint8_t own[20];
    agent_.GetPeerId(own);
    ASSERT_EQ(size_t(kTrkStunNotifyBytes), notify.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hash.data), 20), notify.substr(8, 20));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(own), 20), notify.substr(28, 20));
    EXPECT_EQ(3, notify[54]);
    EXPECT_EQ(tudptest::Wire(0, 0, 1), syn);
    EXPECT_TRUE(waitFor([&] { return agent_.Queue().AwaitingEmpty(); }));  // the request was answered

    // A SYN to the agent's port opens a passive connection whose SYN-ACK leaves the agent's socket.
    sockaddr_in agentAddr = trackerAddr;
    agentAddr.sin_port = htons(agent_.GetBoundPortHost());
    const std::string open = tudptest::Wire(0, 0, 1);
    sendto(peer, open.data(), open.size(), 0, reinterpret_cast<sockaddr*>(&agentAddr), sizeof agentAddr);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(peer, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    EXPECT_EQ(tudptest::Wire(0, 1, 3), std::string(reinterpret_cast<char*>(got), size_t(std::max<ssize_t>(n, 0))));
    EXPECT_EQ(agentAddr.sin_port, from.sin_port);
    AutoPtr<CConnection> passive;
    EXPECT_TRUE(manager.FindConnection(KEY(addr.sin_addr.s_addr, addr.sin_port, agent_.GetUdpSocket()), passive));
    close(connectionSocket);
    close(peer);
}

// Replies from the tracker's own address and port that carry a sequence no waiting request of
// their command has (the stand-in answering with changed sequences): a get-peers list never
// reaches the reply queue and a heartbeat "not registered" starts no login.
TEST_F(TrackerAgentTest, RepliesWithoutTheirWaitingRequestSteerNothing) {
    config_.heartBeatMs = 300;
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    popUntil([](const uint8_t*) {}, [] { return true; });
    tracker_->setSpoofSequence(true);
    tracker_->forgetAll();  // every heartbeat answer is now status 2
    const int logins = tracker_->count(kTrkLogin);
    const int heartBeats = tracker_->count(kTrkHeartBeat);
    const int ignored = agent_.IgnoredReplies();
    HASH hash;
    std::memset(hash.data, 9, 20);
    uint8_t id[20];
    agent_.GetPeerId(id);
    auto peers = BuildTrkHashMsg(kTrkGetPeers, id, hash);
    agent_.PostMsg(peers.data(), true);
    ASSERT_TRUE(waitFor([&] {
        return tracker_->count(kTrkGetPeers) >= 1 && tracker_->count(kTrkHeartBeat) > heartBeats &&
               agent_.IgnoredReplies() >= ignored + 2;
    }));
    bool handedOn = false;
    popUntil([&](const uint8_t*) { handedOn = true; }, [] { return true; });
    EXPECT_FALSE(handedOn);
    EXPECT_EQ(logins, tracker_->count(kTrkLogin));
    EXPECT_TRUE(agent_.IsLogin());
    // Both requests still wait for their true answers.
    EXPECT_EQ(2u, agent_.Queue().AwaitingSize());
}

namespace {
// A tracker of the test's own on one loopback address: records each request's command, the
// address and NAT type each login carries, and answers logins (result 0, the sender's address)
// and heartbeats (status 0).
class RecordingTracker {
public:
    struct Request {
        uint16_t command = 0;
        uint32_t localIp = 0;  // logins: the address they carry
        uint8_t natType = 0;   // logins
    };
    // Port 0: any free one.
    RecordingTracker(uint32_t ip, uint16_t portHost) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = ip;
        addr.sin_port = htons(portHost);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        timeval timeout{0, 50000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingTracker() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }
    uint16_t port() const { return port_; }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    std::vector<Request> logins() {
        std::vector<Request> out;
        for (const Request& r : requests())
            if (r.command == kTrkLogin) out.push_back(r);
        return out;
    }
    int count(uint16_t command) {
        int n = 0;
        for (const Request& r : requests()) n += r.command == command;
        return n;
    }

private:
    void serve() {
        uint8_t in[1500];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < int(kTrkIdOnlyBytes) || TrkLength(in) != n) continue;
            Request r;
            r.command = TrkCommand(in);
            std::vector<uint8_t> out;
            if (r.command == kTrkLogin && n >= int(kTrkLoginBytes)) {
                std::memcpy(&r.localIp, in + 28, 4);
                r.natType = in[34];
                out.assign(kTrkLoginReplyBytes, 0);
                std::memcpy(out.data() + 8, &from.sin_addr.s_addr, 4);
            } else if (r.command == kTrkHeartBeat) {
                out.assign(kTrkHeartBeatReplyBytes, 0);
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(r);
            }
            if (out.empty()) continue;
            TrkPut16(out.data(), uint16_t(out.size()));
            TrkPut16(out.data() + 2, r.command);
            std::memcpy(out.data() + 4, in + 4, 4);
            sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Request> requests_;
    std::thread thread_;
};

TrackerAgentConfig RecordingConfig(const RecordingTracker& tracker) {
    TrackerAgentConfig config;
    config.localIp = htonl(0x7F000001);
    config.bindIp = htonl(0x7F000001);
    config.trackerIp = htonl(0x7F000001);
    config.trackerPortHost = tracker.port();
    return config;
}
}  // namespace

// A login accepted while the engine counts itself blocked or unknown: when a fresh NAT test now
// finds it reachable, the address is read again and a second login carries both; the first
// result neither logs in nor reaches the reply queue. Otherwise the first result stands.
TEST(TrackerAgentLogin, AReachableRetestAfterABlockedLoginLogsInAgainWithTheFreshValues) {
    struct Case {
        const char* name;
        int natAtStart;
        int retest;  // -1: no retest expected
        bool again;
    };
    const Case cases[] = {
        {"blocked, now restricted", 6, 2, true},
        {"unknown, still unknown", 7, 7, false},
        {"port restricted: no retest", 3, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTracker tracker(htonl(0x7F000001), 0);
        ASSERT_TRUE(tracker.bound());
        std::atomic<int> nat{c.natAtStart}, retests{0};
        std::atomic<uint32_t> ip{htonl(0x7F000001)};
        TrackerAgentConfig config = RecordingConfig(tracker);
        config.natType = uint8_t(c.natAtStart);
        config.natTypeNow = [&] { return uint8_t(nat.load()); };
        config.localIpNow = [&] { return ip.load(); };
        config.natRetest = [&] {
            ++retests;
            if (c.retest >= 0) nat = c.retest;
            return nat.load();
        };
        config.refreshLocalIp = [&] { ip = htonl(0x7F000003); };
        CTrackerAgent agent;
        ASSERT_TRUE(agent.Run(config, nullptr));
        ASSERT_TRUE(waitFor([&] { return agent.IsLogin(); }, 10000));
        const auto logins = tracker.logins();
        ASSERT_EQ(c.again ? 2u : 1u, logins.size());
        EXPECT_EQ(c.natAtStart, logins[0].natType);
        EXPECT_EQ(htonl(0x7F000001), logins[0].localIp);
        if (c.again) {
            EXPECT_EQ(c.retest, logins[1].natType);
            EXPECT_EQ(htonl(0x7F000003), logins[1].localIp);
        }
        EXPECT_EQ(c.retest >= 0 ? 1 : 0, retests.load());
        int copies = 0;
        uint8_t buffer[1600];
        uint32_t size = sizeof buffer;
        while (agent.PopMsg(buffer, size)) {
            copies += TrkCommand(buffer) == kTrkLogin;
            size = sizeof buffer;
        }
        EXPECT_EQ(1, copies);
        agent.Stop();
    }
}

// Two minutes without a reply over UDP: the tracker's name is resolved again and the requests go
// to the address it now gives (same port); replies inside the two minutes keep the address.
TEST(TrackerAgentLogin, TwoMinutesWithoutAReplyResolveTheTrackerAgain) {
    RecordingTracker first(htonl(0x7F000001), 0);
    ASSERT_TRUE(first.bound());
    RecordingTracker moved(htonl(0x7F000002), first.port());
    if (!moved.bound()) GTEST_SKIP() << "127.0.0.2:" << first.port() << " is taken";
    TammUseManualTick(1000000);
    struct RealClock {
        ~RealClock() { TammSetTickSource(nullptr); }
    } realClock;
    std::atomic<int> resolves{0};
    TrackerAgentConfig config = RecordingConfig(first);
    config.resolveTracker = [&] {
        ++resolves;
        return htonl(0x7F000002);
    };
    CTrackerAgent agent;
    ASSERT_TRUE(agent.Run(config, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent.IsLogin(); }, 10000));
    // A heartbeat answered after 119 s keeps the tracker where it is.
    TammAdvanceManualTick(119000);
    ASSERT_TRUE(waitFor([&] { return first.count(kTrkHeartBeat) >= 1 && agent.Queue().AwaitingEmpty(); }, 10000));
    EXPECT_EQ(0, resolves.load());
    EXPECT_EQ(htonl(0x7F000001), agent.GetTrackerIp());
    // 120 s more without an answer: resolved again, and the next heartbeat goes to the new address.
    TammAdvanceManualTick(120000);
    ASSERT_TRUE(waitFor([&] { return moved.count(kTrkHeartBeat) >= 1; }, 10000));
    EXPECT_EQ(1, resolves.load());
    EXPECT_EQ(htonl(0x7F000002), agent.GetTrackerIp());
    EXPECT_EQ(1, first.count(kTrkHeartBeat));
    agent.Stop();
}
