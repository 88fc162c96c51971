// Tracker replies forged from the tracker's own address and port against a playing engine: peer
// lists of full datagrams that name a listener of the attacker's, and heartbeat answers saying
// "not registered". The forger does not see the victim's requests, so its sequence numbers are
// guesses. Whatever it sends, the connects it causes are bounded, the bytes they carry stay below
// the bytes forged, no login is forced, and the good peer keeps receiving from the victim.
#include <gtest/gtest.h>

#include <random>

#include "p2p/core/hostile/LiveWire.h"
#include "p2p/core/peers/TrackHandle.h"
#include "p2p/core/peers/TrackerWire.h"

namespace {

// A TCP listener of the attacker's that counts the connections and bytes it gets.
class TcpSink {
public:
    TcpSink() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 512) != 0) return;
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        running_ = true;
        reader_ = std::thread([this] { run(); });
    }
    ~TcpSink() {
        running_ = false;
        if (reader_.joinable()) reader_.join();
        for (int c : conns_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t port() const { return port_; }
    int connects() const { return connects_.load(); }
    int64_t bytes() const { return bytes_.load(); }

private:
    void run() {
        std::vector<char> buffer(65536);
        while (running_) {
            std::vector<pollfd> polls{{fd_, POLLIN, 0}};
            for (int c : conns_) polls.push_back({c, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 50) <= 0) continue;
            if (polls[0].revents & POLLIN) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    conns_.push_back(c);
                    ++connects_;
                }
            }
            for (size_t i = 1; i < polls.size(); ++i) {
                if (!(polls[i].revents & (POLLIN | POLLHUP))) continue;
                ssize_t n = ::recv(polls[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) bytes_ += n;
            }
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> conns_;  // reader thread only
    std::atomic<bool> running_{false};
    std::atomic<int> connects_{0};
    std::atomic<int64_t> bytes_{0};
    std::thread reader_;
};

// A get-peers reply of a whole datagram: 73 entries, each a new peer at `port` of loopback.
std::string peersReply(const std::string& hash, uint32_t sequence, int firstTail, uint16_t port, uint8_t nat) {
    const size_t entries = (kTrkMaxDatagram - kTrkPeersReplyBytes) / kTrkPeerEntryBytes;
    std::string r(kTrkPeersReplyBytes + entries * kTrkPeerEntryBytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    TrkPut16(p, uint16_t(r.size()));
    TrkPut16(p + 2, kTrkGetPeers);
    TrkPut32(p + 4, sequence);
    std::memcpy(p + 8, hash.data(), 20);
    p[28] = 0;
    const uint32_t ip = htonl(INADDR_LOOPBACK);
    for (size_t i = 0; i < entries; ++i) {
        uint8_t* e = p + kTrkPeersReplyBytes + i * kTrkPeerEntryBytes;
        char tail[16];
        std::snprintf(tail, sizeof tail, "FORG%08u", unsigned(firstTail + int(i)) % 100000000u);
        std::memcpy(e, tail, 12);
        std::memcpy(e + 12, &ip, 4);
        TrkPut16(e + 16, port);
        e[18] = nat;
        e[19] = 4;
    }
    return r;
}

std::string heartBeatForgotten(uint32_t sequence) {
    std::string r(kTrkHeartBeatReplyBytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    TrkPut16(p, uint16_t(r.size()));
    TrkPut16(p + 2, kTrkHeartBeat);
    TrkPut32(p + 4, sequence);
    p[8] = 2;
    return r;
}

class TrackerForgeryTest : public ::testing::TestWithParam<int> {};

// Parameter: the NAT type of the forged entries (0: TCP connects, 1: reliable-UDP SYNs and
// relay requests through the tracker).
TEST_P(TrackerForgeryTest, ForgedRepliesFromTheTrackersAddressCauseBoundedConnects) {
    const int nat = GetParam();
    hostile::RawUdp raw;
    if (!raw.ok()) GTEST_SKIP() << raw.whyNot();
    hostile::HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair());
    ASSERT_TRUE(hostile::waitUntil([&] { return !world.tracker->sharedHashes().empty(); }, 20000));
    const std::string hash = world.tracker->sharedHashes().front();
    const uint16_t trackerPort = uint16_t(world.tracker->port());
    const uint16_t victimPort = world.victimUdpPort();
    TcpSink tcp;
    hostile::UdpSink udp;
    ASSERT_GT(tcp.port(), 0);
    ASSERT_TRUE(udp.ok());
    const uint16_t target = nat == 0 ? tcp.port() : udp.port();
    const int loginsBefore = world.tracker->count(kTrkLogin);
    const int sharesBefore = world.tracker->count(kTrkShare);
    const int relaysBefore = world.tracker->count(kTrkStunRequest);
    const hostile::Cost before = world.victimCost();

    // Five seconds of forgery: 40 peer lists and 20 heartbeat answers a second, their sequences
    // guessed among the small multiples of 4 the counter takes.
    std::mt19937 random(12345);
    int64_t forged = 0;
    int tail = 0;
    const int64_t start = hostile::steadyMs();
    while (hostile::steadyMs() - start < 5000) {
        for (int i = 0; i < 4; ++i) {
            const std::string reply = peersReply(hash, 4 * (random() % 5000), tail, target, uint8_t(nat));
            tail += 73;
            ASSERT_TRUE(raw.send("127.0.0.1", trackerPort, "127.0.0.1", victimPort, reply));
            forged += int64_t(reply.size());
        }
        for (int i = 0; i < 2; ++i) {
            const std::string reply = heartBeatForgotten(4 * (random() % 5000));
            ASSERT_TRUE(raw.send("127.0.0.1", trackerPort, "127.0.0.1", victimPort, reply));
            forged += int64_t(reply.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double seconds = double(hostile::steadyMs() - start) / 1000.0;
    const int64_t answeredMs = hostile::newcomerAnsweredMs(world.victimTcpPort(), hostile::kNewcomerDeadlineMs);
    std::printf("a new peer's handshake answered %lld ms after the forgery\n", (long long)answeredMs);
    EXPECT_GE(answeredMs, 0) << "no handshake within " << hostile::kNewcomerDeadlineMs << " ms of the forgery";
    // What is still under way arrives (a reliable-UDP SYN is resent for a while).
    EXPECT_TRUE(world.goodKeepsReceiving(6));
    EXPECT_TRUE(world.victimPlaysOn());
    EXPECT_TRUE(hostile::memoryGrowthWithinBound(before, world.victimCost()));

    std::printf("forged %lld B in %.1f s: %d connects, %lld B to the attacker's listeners, %lld UDP datagrams, "
                "%d relay requests, %d logins\n",
                (long long)forged, seconds, tcp.connects(), (long long)(tcp.bytes() + udp.bytes()),
                (long long)udp.datagrams(), world.tracker->count(kTrkStunRequest) - relaysBefore,
                world.tracker->count(kTrkLogin) - loginsBefore);
    const int connectBound = int(CTrackHandle::kPeerConnectsPerSecond * (seconds + 1));
    EXPECT_LE(tcp.connects(), connectBound) << "forged " << forged << " B";
    EXPECT_LE(tcp.bytes() + udp.bytes(), forged) << "connects " << tcp.connects() << ", UDP datagrams "
                                                 << udp.datagrams();
    EXPECT_LE(world.tracker->count(kTrkStunRequest) - relaysBefore, 4 * connectBound);
    // A forged "not registered" forces no login, and so no shares again.
    EXPECT_LE(world.tracker->count(kTrkLogin) - loginsBefore, 1);
    EXPECT_LE(world.tracker->count(kTrkShare) - sharesBefore, 2);
}

INSTANTIATE_TEST_SUITE_P(EntryNat, TrackerForgeryTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return "Nat" + std::to_string(info.param); });

}  // namespace
