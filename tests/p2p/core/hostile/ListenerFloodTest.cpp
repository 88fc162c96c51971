// The victim's TCP listener under a flood from a few sources: thousands of connections that
// never say a word, then connections that greet the victim's channel and send most of a message
// just under the framings' bound and never the rest. What the victim holds stays bounded, it
// keeps room for a new peer of another source, and the good peer beside it plays on.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "p2p/core/api/NxNet.h"
#include "p2p/core/hostile/HostileWorld.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/net/tcpsock.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/LivePeerHandler.h"
#include "p2p/core/peers/ScrambledFrame.h"
#include "tests/support/Sanitized.h"

namespace {

using namespace hostile;

// A non-blocking connect to 127.0.0.1:port from `fromIp`; -1 when it could not be made.
int connectNonBlocking(const std::string& fromIp, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(fromIp.c_str());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The victim's channel greeting (the live handshake) in a scrambled frame, with a peer id of
// its own, then most of a frame of a message of 500 000 bytes.
std::string unfinishedLiveFrame(std::mt19937& random) {
    const HASH channel = ChannelHashOf(coreswarm::SwarmWorld::kStreamUrl);
    uint8_t id[20];
    std::memcpy(id, "TAMM0057", 8);
    for (int i = 8; i < 20; ++i) id[i] = uint8_t('A' + random() % 26);
    uint8_t hello[kLiveHandshakeBytes];
    BuildLiveHandshake(hello, channel, id);
    uint8_t pad[16] = {};
    std::vector<uint8_t> bytes = BuildScrambledFrame(hello, kLiveHandshakeBytes, random(), random(), 3, pad,
                                                     ScrambleScheme100());
    std::vector<uint8_t> message(500000, 0x5A);
    WriteBe32(message.data(), uint32_t(message.size() - 4));
    message[4] = 204;
    std::vector<uint8_t> long_ = BuildScrambledFrame(message.data(), uint32_t(message.size()), random(), random(), 2,
                                                     pad, ScrambleScheme100());
    bytes.insert(bytes.end(), long_.begin(), long_.end() - 10000);
    return std::string(bytes.begin(), bytes.end());
}

// The most the victim held while the attack ran.
struct Peak {
    long rssKb = 0;
    int fds = 0, threads = 0, established = 0;
};

}  // namespace

TEST(ListenerFlood, IdleConnectionsAndUnfinishedFramesCostTheVictimLittle) {
    HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair());
    const uint16_t port = world.victimTcpPort();
    const pid_t victim = world.victimPid();
    const Sample goodBefore = world.good.last();
    const Cost before = world.victimCost();
    const int heldBefore = establishedOnPort(port);
    std::printf("victim before: %s, %d connections on its port\n", describe(before).c_str(), heldBefore);

    std::atomic<bool> attacking{true};
    Peak peak;
    std::thread sampler([&] {
        while (attacking) {
            Cost c = costOf(victim);
            peak.rssKb = std::max(peak.rssKb, c.rssKb);
            peak.fds = std::max(peak.fds, c.fds);
            peak.threads = std::max(peak.threads, c.threads);
            peak.established = std::max(peak.established, establishedOnPort(port));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The sampler ends and the attacker's connections close however the test ends.
    std::vector<int> idle;
    std::vector<int> unfinished[4];
    struct Cleanup {
        std::atomic<bool>& attacking;
        std::thread& sampler;
        std::vector<int>& idle;
        std::vector<int>* unfinished;
        ~Cleanup() {
            attacking = false;
            if (sampler.joinable()) sampler.join();
            for (int fd : idle) ::close(fd);
            for (int s = 0; s < 4; ++s)
                for (int fd : unfinished[s]) ::close(fd);
        }
    } cleanup{attacking, sampler, idle, unfinished};

    // Thousands of connections that never send a byte, from three sources.
    const int64_t floodBegun = steadyMs();
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 2100; ++i) {
            int fd = connectNonBlocking("127.0.0." + std::to_string(2 + i % 3), port);
            if (fd >= 0) idle.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (idle.size() >= 8300) break;
    }
    // Then connections from four other sources greet the channel and leave a long frame
    // unfinished, 50 from each source at once.
    std::vector<std::thread> senders;
    for (int s = 0; s < 4; ++s)
        senders.emplace_back([&, s] {
            std::mt19937 random(100 + s);
            for (int i = 0; i < 50; ++i) {
                int fd = tcpConnect(port, 2000, "127.0.0." + std::to_string(10 + s));
                if (fd < 0) continue;
                unfinished[s].push_back(fd);
                sendAll(fd, unfinishedLiveFrame(random));
            }
        });
    for (auto& t : senders) t.join();
    // The flood ends: the idle connections go away, the unfinished ones stay.
    const size_t idleCount = idle.size();
    for (int fd : idle) ::close(fd);
    idle.clear();
    const int64_t floodEnded = steadyMs();
    std::printf("flood: %zu idle connections, %zu unfinished frames, %.1f s\n", idleCount,
                unfinished[0].size() + unfinished[1].size() + unfinished[2].size() + unfinished[3].size(),
                double(floodEnded - floodBegun) / 1000);

    // A new peer of another source is accepted and answered at once.
    std::mt19937 random(7);
    const int64_t knocked = steadyMs();
    const int deadlineMs = 1000 * hostile::kTimeScale;
    int newcomer = tcpConnect(port, deadlineMs);
    ASSERT_GE(newcomer, 0);
    std::string hello = unfinishedLiveFrame(random).substr(0, 17 + 3 + kLiveHandshakeBytes);
    ASSERT_TRUE(sendAll(newcomer, hello));
    size_t answered = 0;
    char buffer[4096];
    while (answered < 17 + kLiveHandshakeBytes && steadyMs() - knocked < deadlineMs) {
        pollfd p{newcomer, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::recv(newcomer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        answered += size_t(n);
    }
    const int64_t answerMs = steadyMs() - knocked;
    EXPECT_GE(answered, size_t(17 + kLiveHandshakeBytes)) << "the new peer got no handshake in " << answerMs << " ms";
    ::close(newcomer);

    // The good peer plays on through it all.
    EXPECT_TRUE(world.goodKeepsReceiving(5));
    attacking = false;
    sampler.join();
    const Sample goodAfter = world.good.last();
    const Cost after = world.victimCost();
    std::printf("victim after: %s; peaks rss=%ld KiB fds=%d threads=%d established=%d; handshake answered in "
                "%lld ms\n",
                describe(after).c_str(), peak.rssKb, peak.fds, peak.threads, peak.established,
                (long long)answerMs);
    EXPECT_EQ(goodBefore.stalls, goodAfter.stalls) << describe(goodAfter);
    EXPECT_GT(goodAfter.peers, goodBefore.peers) << describe(goodAfter);
    EXPECT_TRUE(world.victimPlaysOn());

    // What the victim held: its accepted connections within their bound (beside the kernel's
    // queue of connections not yet accepted), a few more poll threads, little memory.
    EXPECT_LE(peak.established, heldBefore + kMaxAcceptedConnections + 16);
    EXPECT_LE(peak.fds, before.fds + kMaxAcceptedConnections);
    EXPECT_LE(peak.threads, before.threads + int(kMaxAcceptedConnections / 63) + 2);
    // About 8 MB: the records' bounded buffers, the socket queue's bound and what the allocator
    // keeps of them. A victim lagging on a loaded machine reads no more than those bounds let it.
    if (!kSanitized) {
        EXPECT_LE(peak.rssKb - before.rssKb, 16 * 1024) << "peak " << peak.rssKb << " KiB";
    }

}

// Connections that send faster than the bytes are framed: while nobody takes them from the
// socket queue the engine reads no more than its bounds (per connection, and for all), the rest
// waits in the kernel, and once they are taken every byte arrives in order. A table: one
// connection meets its own bound, eight meet the total.
TEST(ListenerFlood, BytesNotYetFramedStopTheReadsUntilTheyAreTaken) {
    struct Case {
        int connections;
        uint64_t bound;
    };
    for (const Case c : {Case{1, kTcpQueuedMaxBytes}, Case{8, kTcpQueuedMaxTotal}}) {
        SCOPED_TRACE(c.connections);
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        struct Stop {
            ~Stop() {
                CNetworkInterface::Stop();
                CNetworkInterface::FreeInstance();
            }
        } stop;
        int listen = CNetworkInterface::CreateTcpListenSock(0);
        ASSERT_NE(listen, -1);
        ASSERT_TRUE(CNetworkInterface::AddListenSock(listen));
        const uint16_t port = CThreadMgr::Instance()->GetListenPort(listen);
        const size_t perConnection = 1536 * 1024;
        std::vector<int> clients;
        std::vector<std::thread> writers;
        for (int i = 0; i < c.connections; ++i) {
            int fd = tcpConnect(port, 20000);
            ASSERT_GE(fd, 0);
            clients.push_back(fd);
        }
        for (int i = 0; i < c.connections; ++i)
            writers.emplace_back([&, i] {
                std::string bytes(perConnection, 0);
                for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char((k * 7 + size_t(i)) % 251);
                sendAll(clients[size_t(i)], bytes);
            });
        struct Close {
            std::vector<int>& fds;
            std::vector<std::thread>& threads;
            ~Close() {
                for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
                for (auto& t : threads)
                    if (t.joinable()) t.join();
                for (int fd : fds) ::close(fd);
            }
        } close{clients, writers};

        // Nothing is taken for a while: the queue fills to its bound (one read past it at most,
        // of the one poll thread) and stays there.
        CFragmentPool* queue = CFragmentPool::Instance();
        uint64_t most = 0;
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            most = std::max(most, queue->GetQueuedBytes());
        }
        EXPECT_GE(most, c.bound);
        EXPECT_LE(most, c.bound + kSockRecvSize);

        // Taken, every byte arrives, each connection's in order.
        struct Stream {
            size_t at = 0;
            int client = -1;  // known from its first byte
        };
        std::map<int, Stream> received;
        std::vector<uint8_t> buffer(kSockRecvSize);
        bool inOrder = true;
        const int64_t deadline = steadyMs() + 20000;
        size_t total = 0;
        while (total < perConnection * size_t(c.connections) && steadyMs() < deadline) {
            Fragment f;
            f.data = buffer.data();
            uint32_t capacity = uint32_t(buffer.size());
            if (!CNetworkInterface::GetFragment(f, capacity)) {
                queue->Wait(20);
                continue;
            }
            // No framing here sees a handshake: the connection is not held to its deadline.
            if (f.kind == FRAGMENT_ACCEPTED) CThreadMgr::Instance()->MarkHandshaken(f.key.id);
            if (f.kind != FRAGMENT_DATA) continue;
            Stream& stream = received[f.key.id];
            if (stream.at == 0) stream.client = buffer[0];
            for (uint32_t k = 0; k < f.length && inOrder; ++k)
                inOrder = buffer[k] == uint8_t(((stream.at + k) * 7 + size_t(stream.client)) % 251);
            stream.at += f.length;
            total += f.length;
        }
        EXPECT_EQ(total, perConnection * size_t(c.connections));
        EXPECT_EQ(received.size(), size_t(c.connections));
        for (auto& [id, stream] : received) EXPECT_EQ(stream.at, perConnection) << "connection " << id;
        EXPECT_TRUE(inOrder);
        EXPECT_LE(CTcpSock::QueuedTotal(), uint64_t(kSockRecvSize));
    }
}

