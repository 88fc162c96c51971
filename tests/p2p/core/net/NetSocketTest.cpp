// Sockets, poll threads and the network facade over real loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Sock.h"
#include "p2p/core/net/SockThread.h"
#include "p2p/core/net/TcpListenSock.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/base/thread.h"

namespace {

using Clock = std::chrono::steady_clock;
const uint32_t kLoopback = inet_addr("127.0.0.1");

struct Got {
    KEY key;
    uint8_t kind;
    std::string data;
};

// Each test owns the facade, its threads and queues.
class NetSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
    }
    void TearDown() override {
        CNetworkInterface::Stop();
        CNetworkInterface::FreeInstance();
        CThread::SetPollFunc(nullptr);
        CTcpListenSock::SetPendingErrorProbe(nullptr);
        TammSetTickSource(nullptr);
        for (int fd : raw) ::close(fd);
    }

    // Drains the socket queue into `got` until `done` holds or the deadline passes.
    bool collect(const std::function<bool()>& done, int ms = 10000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        std::vector<uint8_t> buffer(kSockRecvSize);
        for (;;) {
            Fragment f;
            f.data = buffer.data();
            uint32_t capacity = static_cast<uint32_t>(buffer.size());
            while (CNetworkInterface::GetFragment(f, capacity)) {
                got.push_back({f.key, f.kind, std::string(reinterpret_cast<char*>(buffer.data()), f.length)});
                f.data = buffer.data();
            }
            if (done && done()) return true;
            if (Clock::now() >= deadline) return false;
            CFragmentPool::Instance()->Wait(20);
        }
    }
    int count(uint8_t kind, int id = -1) {
        int n = 0;
        for (auto& g : got)
            if (g.kind == kind && (id == -1 || g.key.id == id)) ++n;
        return n;
    }
    const Got* find(uint8_t kind, int id = -1) {
        for (auto& g : got)
            if (g.kind == kind && (id == -1 || g.key.id == id)) return &g;
        return nullptr;
    }

    int listenTcp(uint16_t* port) {
        int fd = CNetworkInterface::CreateTcpListenSock(0);
        EXPECT_NE(fd, -1);
        EXPECT_TRUE(CNetworkInterface::AddListenSock(fd));
        *port = CThreadMgr::Instance()->GetListenPort(fd);
        return fd;
    }
    // Connects out to the port and waits for both ends; gives the outgoing and accepted ids.
    void connectPair(uint16_t port, int* out, int* in) {
        *out = CNetworkInterface::CreateTcpSock(kLoopback, htons(port));
        ASSERT_NE(*out, -1);
        ASSERT_TRUE(CNetworkInterface::AddSock(*out));
        ASSERT_TRUE(collect([&] { return count(FRAGMENT_CONNECTED, *out) == 1 && count(FRAGMENT_ACCEPTED) == 1; }));
        *in = find(FRAGMENT_ACCEPTED)->key.id;
    }
    // An outgoing engine socket to a plain socket of this test that reads only when the test
    // does, with a small receive window.
    void connectToSilentPeer(int* out, int* peer) {
        uint16_t port = 0;
        int server = boundTcp(&port, 4096);
        ASSERT_NE(server, -1);
        ASSERT_EQ(::listen(server, 1), 0);
        *out = CNetworkInterface::CreateTcpSock(kLoopback, htons(port));
        ASSERT_TRUE(CNetworkInterface::AddSock(*out));
        *peer = ::accept(server, nullptr, nullptr);
        raw.push_back(*peer);
        ASSERT_TRUE(collect([&] { return count(FRAGMENT_CONNECTED, *out) == 1; }));
    }
    // A TCP socket bound to a free loopback port (not listening yet), with a receive buffer of
    // rcvbuf bytes if given.
    int boundTcp(uint16_t* port, int rcvbuf = 0) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        raw.push_back(fd);
        if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *port = ntohs(a.sin_port);
        return fd;
    }
    int rawUdp(uint16_t* port) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *port = ntohs(a.sin_port);
        raw.push_back(fd);
        return fd;
    }
    static void sendTo(int fd, uint16_t port, const std::string& text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        a.sin_port = htons(port);
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    std::vector<Got> got;
    std::vector<int> raw;
};

TEST_F(NetSocketTest, TcpConnectDataAndOneClosedFragmentWhenThePeerCloses) {
    uint16_t port = 0;
    listenTcp(&port);
    int out = -1, in = -1;
    connectPair(port, &out, &in);
    // Both ends are keyed by their peer: the accepted end sees the outgoing end's local port.
    const Got* accepted = find(FRAGMENT_ACCEPTED);
    EXPECT_EQ(accepted->key.ip, kLoopback);
    EXPECT_EQ(find(FRAGMENT_CONNECTED, out)->key.port, htons(port));

    const std::string hello = "hello over loopback";
    ASSERT_EQ(CNetworkInterface::SendData(out, reinterpret_cast<const uint8_t*>(hello.data()), static_cast<int>(hello.size())),
              static_cast<int>(hello.size()));
    ASSERT_TRUE(collect([&] { return find(FRAGMENT_DATA, in) != nullptr; }));
    EXPECT_EQ(find(FRAGMENT_DATA, in)->data, hello);

    // The owner closes its end: it gets no fragment; the other end gets exactly one closed.
    ASSERT_TRUE(CNetworkInterface::CloseSock(out));
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_CLOSED, in) >= 1; }));
    collect(nullptr, 300);
    EXPECT_EQ(count(FRAGMENT_CLOSED, in), 1);
    EXPECT_EQ(count(FRAGMENT_CLOSED, out), 0);
    EXPECT_EQ(CNetworkInterface::SendData(out, reinterpret_cast<const uint8_t*>("x"), 1), -1);
    EXPECT_TRUE(CNetworkInterface::CloseSock(in));
}

TEST_F(NetSocketTest, RefusedConnectGivesOneClosedFragment) {
    // A TCP port bound and never listened on: it refuses, and while it is held no other process
    // can listen there and no connect can pick it as its own port (a connection to itself).
    uint16_t port = 0;
    ASSERT_NE(boundTcp(&port), -1);
    int out = CNetworkInterface::CreateTcpSock(kLoopback, htons(port));
    ASSERT_TRUE(CNetworkInterface::AddSock(out));
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_CLOSED, out) >= 1; }));
    collect(nullptr, 300);
    EXPECT_EQ(count(FRAGMENT_CLOSED, out), 1);
    EXPECT_EQ(count(FRAGMENT_CONNECTED, out), 0);
}

TEST_F(NetSocketTest, LargeSendIsQueuedAndDrainedInOrder) {
    uint16_t port = 0;
    int server = boundTcp(&port);
    ASSERT_NE(server, -1);
    ASSERT_EQ(::listen(server, 1), 0);

    int out = CNetworkInterface::CreateTcpSock(kLoopback, htons(port));
    ASSERT_TRUE(CNetworkInterface::AddSock(out));
    int peer = ::accept(server, nullptr, nullptr);
    raw.push_back(peer);
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_CONNECTED, out) == 1; }));

    // Far more than the kernel takes at once from an 18 KB send buffer while nobody reads.
    std::vector<uint8_t> payload(200000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + i / 256);
    int rc = CNetworkInterface::SendData(out, payload.data(), static_cast<int>(payload.size()));
    ASSERT_GT(rc, 0);

    std::vector<uint8_t> received;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    timeval tv{0, 200000};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (received.size() < payload.size() && Clock::now() < deadline) {
        uint8_t chunk[8192];
        ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
        if (n > 0) received.insert(received.end(), chunk, chunk + n);
    }
    EXPECT_EQ(received, payload);
}

// A message longer than the pending bound (a 63-piece live answer) while the peer reads nothing:
// it is taken whole, later messages are refused whole while its rest waits, and the peer gets
// exactly the message and then what was sent once it had drained.
TEST_F(NetSocketTest, AMessageLongerThanThePendingBoundLeavesWhole) {
    int out = -1, peer = -1;
    connectToSilentPeer(&out, &peer);
    std::vector<uint8_t> answer(33 + 63 * 8084);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i * 13 + i / 511);
    ASSERT_GT(CNetworkInterface::SendData(out, answer.data(), static_cast<int>(answer.size())), 0);
    const std::vector<uint8_t> next(500, 0xA5);
    EXPECT_EQ(CNetworkInterface::SendData(out, next.data(), static_cast<int>(next.size())), -1);

    std::vector<uint8_t> received;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    timeval tv{0, 100000};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool sentNext = false;
    while (received.size() < answer.size() + next.size() && Clock::now() < deadline) {
        uint8_t chunk[8192];
        ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
        if (n > 0) received.insert(received.end(), chunk, chunk + n);
        // Once the answer has left, the next message is taken.
        if (!sentNext && received.size() >= answer.size())
            sentNext = CNetworkInterface::SendData(out, next.data(), static_cast<int>(next.size())) > 0;
    }
    std::vector<uint8_t> expected = answer;
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
}

// How long a socket's unsent bytes have waited without any leaving: what the live peers judge a
// connection by.
TEST_F(NetSocketTest, TheSendBacklogSaysWhatWaitsAndSinceWhen) {
    TammUseManualTick(1000000);
    int out = -1, peer = -1;
    connectToSilentPeer(&out, &peer);
    SendBacklog backlog;
    ASSERT_TRUE(CNetworkInterface::GetSendBacklog(out, backlog));
    EXPECT_EQ(backlog.bytes, 0u);
    EXPECT_FALSE(CNetworkInterface::GetSendBacklog(123456, backlog));

    std::vector<uint8_t> payload(400000, 3);
    ASSERT_GT(CNetworkInterface::SendData(out, payload.data(), static_cast<int>(payload.size())), 0);
    // The kernel takes what it takes; then nothing moves.
    uint32_t last = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    do {
        last = backlog.bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(CNetworkInterface::GetSendBacklog(out, backlog));
    } while (backlog.bytes != last && Clock::now() < deadline);
    EXPECT_GT(backlog.bytes, 0u);
    EXPECT_LT(backlog.bytes, payload.size());
    TammAdvanceManualTick(7000);
    ASSERT_TRUE(CNetworkInterface::GetSendBacklog(out, backlog));
    EXPECT_EQ(backlog.stalledMs, 7000u);

    // The peer reads: the bytes move, and none wait once all have left.
    std::vector<uint8_t> chunk(65536);
    size_t got = 0;
    timeval tv{0, 100000};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    deadline = Clock::now() + std::chrono::seconds(10);
    while (got < payload.size() && Clock::now() < deadline) {
        ssize_t n = ::recv(peer, chunk.data(), chunk.size(), 0);
        if (n > 0) got += size_t(n);
    }
    EXPECT_EQ(got, payload.size());
    ASSERT_TRUE(CNetworkInterface::GetSendBacklog(out, backlog));
    EXPECT_EQ(backlog.bytes, 0u);
    EXPECT_EQ(backlog.stalledMs, 0u);
}

TEST_F(NetSocketTest, SixtySecondsWithoutReceivedBytesEndsTheConnection) {
    TammUseManualTick(1000000);
    uint16_t port = 0;
    listenTcp(&port);
    int out = -1, in = -1;
    connectPair(port, &out, &in);
    CThreadMgr::Instance()->MarkHandshaken(in);  // as the dispatch manager does; no deadline then

    TammAdvanceManualTick(58000);  // idle checks run, but 58 s is not yet idle
    collect(nullptr, 300);
    EXPECT_EQ(count(FRAGMENT_CLOSED), 0);
    TammAdvanceManualTick(4000);
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_CLOSED, out) == 1 && count(FRAGMENT_CLOSED, in) == 1; }));
    TammAdvanceManualTick(62000);  // a given-up socket reports once, not every minute
    collect(nullptr, 300);
    EXPECT_EQ(count(FRAGMENT_CLOSED), 2);
}

// A blocking connection to the port from a loopback address of its own.
static int connectFrom(const char* ip, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(ip);
    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    to.sin_port = htons(port);
    EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to));
    return fd;
}

// Whether the engine closed the connection (end of stream or reset) within 3 s.
static bool closedByEngine(int fd) {
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    return false;
}

TEST_F(NetSocketTest, AcceptedConnectionsAreBoundedBySourceAndMustHandshakeInTime) {
    TammUseManualTick(1000000);
    uint16_t port = 0;
    listenTcp(&port);
    CThreadMgr* mgr = CThreadMgr::Instance();
    const uint32_t flooder = inet_addr("127.0.0.2");
    auto accepted = [&](uint32_t ip) {
        int n = 0;
        for (auto& g : got) n += g.kind == FRAGMENT_ACCEPTED && g.key.ip == ip;
        return n;
    };

    // One source gets its share of half-open connections; the ones after it are closed at once.
    std::vector<int> flood;
    for (int i = 0; i < kMaxHalfOpenPerSource + 3; ++i) {
        flood.push_back(connectFrom("127.0.0.2", port));
        raw.push_back(flood.back());
    }
    ASSERT_TRUE(collect([&] { return accepted(flooder) == kMaxHalfOpenPerSource; }));
    for (int i = kMaxHalfOpenPerSource; i < int(flood.size()); ++i) EXPECT_TRUE(closedByEngine(flood[i])) << i;
    EXPECT_EQ(kMaxHalfOpenPerSource, mgr->GetAcceptedCount(flooder, true));
    // Another source still gets in.
    raw.push_back(connectFrom("127.0.0.3", port));
    ASSERT_TRUE(collect([&] { return accepted(inet_addr("127.0.0.3")) == 1; }));

    // A handshaken connection leaves room and keeps no deadline; the half-open ones are closed
    // once their deadline passes.
    int kept = -1;
    for (auto& g : got)
        if (g.kind == FRAGMENT_ACCEPTED && g.key.ip == flooder) kept = g.key.id;
    mgr->MarkHandshaken(kept);
    raw.push_back(connectFrom("127.0.0.2", port));
    ASSERT_TRUE(collect([&] { return accepted(flooder) == kMaxHalfOpenPerSource + 1; }));
    TammAdvanceManualTick(kHandshakeDeadlineMs + kThreadIdleCheckMs + 1);
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_CLOSED) == kMaxHalfOpenPerSource + 1; }));
    EXPECT_EQ(0, count(FRAGMENT_CLOSED, kept));
    EXPECT_EQ(0, mgr->GetAcceptedCount(flooder, true));
}

TEST_F(NetSocketTest, WhenHalfOpenRoomIsFullTheMostCrowdedSourceMakesWay) {
    TammUseManualTick(1000000);
    uint16_t port = 0;
    listenTcp(&port);
    const int sources = kMaxHalfOpenConnections / kMaxHalfOpenPerSource;
    for (int s = 0; s < sources; ++s)
        for (int i = 0; i < kMaxHalfOpenPerSource; ++i) {
            raw.push_back(connectFrom(("127.0.1." + std::to_string(s + 1)).c_str(), port));
            TammAdvanceManualTick(1);  // the first is the oldest
        }
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_ACCEPTED) == kMaxHalfOpenConnections; }));
    const int oldest = find(FRAGMENT_ACCEPTED)->key.id;
    int late = connectFrom("127.0.2.1", port);
    raw.push_back(late);
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_ACCEPTED) == kMaxHalfOpenConnections + 1; }));
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_CLOSED) == 1; }));
    EXPECT_EQ(1, count(FRAGMENT_CLOSED, oldest));
    EXPECT_EQ(kMaxHalfOpenConnections, CThreadMgr::Instance()->GetAcceptedCount(0, true));
}

TEST_F(NetSocketTest, UdpPeerSocketDropsForeignSourcesAndEmptyDatagrams) {
    uint16_t peerPort = 0, foreignPort = 0;
    int peer = rawUdp(&peerPort);
    int foreign = rawUdp(&foreignPort);
    int udp = CNetworkInterface::CreateUdpSock(kLoopback, htons(peerPort), false);
    ASSERT_TRUE(CNetworkInterface::AddSock(udp));
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_CONNECTED, udp) == 1; }));

    // The first send binds the engine's port; the peer learns it from the datagram.
    ASSERT_EQ(CNetworkInterface::SendData(udp, reinterpret_cast<const uint8_t*>("ping"), 4), 4);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    char buffer[16];
    ASSERT_EQ(::recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len), 4);
    const uint16_t enginePort = ntohs(from.sin_port);

    sendTo(foreign, enginePort, "intruder");
    sendTo(peer, enginePort, "");
    sendTo(peer, enginePort, "pong");
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_DATA, udp) >= 1; }));
    collect(nullptr, 200);
    EXPECT_EQ(count(FRAGMENT_DATA, udp), 1);
    EXPECT_EQ(find(FRAGMENT_DATA, udp)->data, "pong");
    EXPECT_EQ(count(FRAGMENT_CLOSED, udp), 0);
}

struct RecordingReliableUdp : IReliableUdp {
    std::mutex m;
    std::vector<std::pair<KEY, std::string>> datagrams;
    void OnUdpData(const KEY& key, const uint8_t* data, int length) override {
        std::lock_guard<std::mutex> g(m);
        datagrams.emplace_back(key, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
    }
    size_t size() {
        std::lock_guard<std::mutex> g(m);
        return datagrams.size();
    }
};

TEST_F(NetSocketTest, UdpListenSocketsTakeAnySenderAndSurviveEmptyDatagrams) {
    RecordingReliableUdp tudp;
    CNetworkInterface::SetReliableUdp(&tudp);
    int plain = CNetworkInterface::CreateUdpListenSock(0, false);
    int reliable = CNetworkInterface::CreateUdpListenSock(0, true);
    ASSERT_TRUE(CNetworkInterface::AddSock(plain));
    ASSERT_TRUE(CNetworkInterface::AddSock(reliable));
    const uint16_t plainPort = CThreadMgr::Instance()->GetListenPort(plain);
    const uint16_t reliablePort = CThreadMgr::Instance()->GetListenPort(reliable);
    uint16_t aPort = 0, bPort = 0;
    int a = rawUdp(&aPort), b = rawUdp(&bPort);

    for (uint16_t port : {plainPort, reliablePort}) {
        sendTo(a, port, "");
        sendTo(a, port, "from a");
        sendTo(b, port, "");
        sendTo(b, port, "from b");
    }
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_DATA, plain) == 2 && tudp.size() == 2; }));
    EXPECT_EQ(find(FRAGMENT_DATA, plain)->key.port, htons(aPort));
    EXPECT_EQ(count(FRAGMENT_DATA, reliable), 0);  // reliable datagrams go to the transport only
    {
        std::lock_guard<std::mutex> g(tudp.m);
        EXPECT_EQ(tudp.datagrams[0].first, KEY(kLoopback, htons(aPort), reliable));
        EXPECT_EQ(tudp.datagrams[1].second, "from b");
    }
    // Still listening after the empty datagrams.
    sendTo(b, plainPort, "again");
    sendTo(b, reliablePort, "again");
    ASSERT_TRUE(collect([&] { return count(FRAGMENT_DATA, plain) == 3 && tudp.size() == 3; }));
    EXPECT_EQ(count(FRAGMENT_CLOSED), 0);
    CNetworkInterface::Stop();
    CNetworkInterface::SetReliableUdp(nullptr);
}

}  // namespace
