// Attacks on a playing engine's reliable UDP: a victim engine (NAT type 2, so that its peers come
// over reliable UDP) feeding a good peer, and this process as the attacker. Forged sources go out
// through a raw socket; the datagrams on loopback are watched through another (both root only).
#include <gtest/gtest.h>

#include <netinet/ip.h>
#include <netinet/udp.h>

#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "p2p/core/hostile/LiveWire.h"
#include "p2p/core/net/TudpPacket.h"
#include "p2p/core/net/TudpTestKit.h"

namespace {

using hostile::HostileWorld;
using hostile::RawUdp;
using hostile::UdpSink;
using hostile::waitUntil;
using tudptest::Parse;
using tudptest::Wire;

const std::vector<std::string> kRudp = {"--nat-type", "2", "--log"};

// The openings of reliable-UDP streams on this host (DATA packets in their first megabyte), read
// from a raw socket (root only) while it watches. The streams' later packets, and those of other
// tests on a busy host, are not kept: they would fill the record before the opening it looks for.
class UdpWatch {
    using Parsed = tudptest::Packet;

public:
    struct Datagram {
        uint32_t from, to;  // addresses, network order
        uint16_t fromPort, toPort;
        std::string payload;
    };
    UdpWatch() {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd_ < 0) return;
        int size = 8 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        running_ = true;
        reader_ = std::thread([this] { read(); });
    }
    ~UdpWatch() {
        running_ = false;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void stop() { watching_ = false; }
    std::vector<Datagram> to(uint16_t port) {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<Datagram> out;
        for (const Datagram& d : seen_)
            if (d.toPort == port) out.push_back(d);
        return out;
    }

private:
    void read() {
        std::vector<char> buffer(70000);
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < ssize_t(sizeof(iphdr) + sizeof(udphdr)) || !watching_) continue;
            const auto* ip = reinterpret_cast<const iphdr*>(buffer.data());
            const size_t head = size_t(ip->ihl) * 4;
            if (size_t(n) < head + sizeof(udphdr)) continue;
            const auto* udp = reinterpret_cast<const udphdr*>(buffer.data() + head);
            std::lock_guard<std::mutex> g(mutex_);
            if (seen_.size() >= 200000) continue;
            const char* body = buffer.data() + head + sizeof(udphdr);
            size_t left = size_t(n) - head - sizeof(udphdr);
            auto keep = [&](size_t length) {
                const Parsed p = Parse(std::string(body, length));
                if (p.type == TUDP_DATA && p.seq < (1u << 20))
                    seen_.push_back({ip->saddr, ip->daddr, ntohs(udp->source), ntohs(udp->dest), std::string(body, length)});
            };
            // On loopback a segmented send is seen here before it is cut into its datagrams:
            // consecutive whole packets, each its own length field first.
            while (left > size_t(kTudpHeaderSize)) {
                const auto* b = reinterpret_cast<const uint8_t*>(body);
                const size_t length = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | b[3];
                if (length < size_t(kTudpHeaderSize) || length > size_t(kTudpMaxPacket) || length >= left) break;
                keep(length);
                body += length;
                left -= length;
            }
            keep(left);
        }
    }
    int fd_ = -1;
    std::atomic<bool> running_{false}, watching_{true};
    std::mutex mutex_;
    std::vector<Datagram> seen_;
    std::thread reader_;
};

// What the good peer sent the victim first over reliable UDP: the port it sends from and its
// DATA packets from offset 1 on, in order (a real peer's opening, which the victim answers).
struct Opening {
    uint16_t port = 0;
    std::vector<std::string> packets;
    uint32_t end = 1;  // the offset after them
};

Opening goodOpening(UdpWatch& watch, uint16_t victimPort, uint16_t exceptPort = 0) {
    std::map<uint16_t, std::map<uint32_t, std::string>> bySource;
    for (const auto& d : watch.to(victimPort)) {
        const tudptest::Packet p = Parse(d.payload);
        if (d.from != htonl(INADDR_LOOPBACK) || d.fromPort == exceptPort || p.size < 13 || p.length != p.size ||
            p.type != TUDP_DATA)
            continue;
        bySource[d.fromPort].emplace(p.seq, d.payload);
    }
    Opening best;
    for (auto& [port, packets] : bySource) {
        Opening o;
        o.port = port;
        for (auto it = packets.find(1); it != packets.end() && o.packets.size() < 32; it = packets.find(o.end)) {
            o.packets.push_back(it->second);
            o.end += uint32_t(it->second.size() - 13);
            if (it->second.size() == 13) break;
        }
        if (o.packets.size() > best.packets.size()) best = o;
    }
    return best;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// After a burst the victim's peer side still answers a new peer at once, over either transport:
// a live handshake on its TCP listener and a SYN from an address it never saw.
void expectNewcomersAnswered(HostileWorld& world, int address) {
    const int64_t tcpMs = hostile::newcomerAnsweredMs(world.victimTcpPort(), hostile::kNewcomerDeadlineMs);
    tudptest::RawPeer fresh(tudptest::LoopbackAddress(address));
    const int64_t asked = hostile::steadyMs();
    fresh.sendTo(world.victimUdpPort(), Wire(0, 0, TUDP_SYN));
    int64_t udpMs = -1;
    for (;;) {
        const int64_t left = hostile::kNewcomerDeadlineMs - (hostile::steadyMs() - asked);
        if (left <= 0) break;
        if (fresh.next(int(left)).type == TUDP_SYNACK) {
            udpMs = hostile::steadyMs() - asked;
            break;
        }
    }
    fresh.sendTo(world.victimUdpPort(), Wire(1, 1, TUDP_RST));
    std::printf("after the burst: a new peer's handshake answered in %lld ms, a new SYN in %lld ms\n",
                (long long)tcpMs, (long long)udpMs);
    EXPECT_GE(tcpMs, 0) << "no live handshake within " << hostile::kNewcomerDeadlineMs << " ms of the burst";
    EXPECT_GE(udpMs, 0) << "no SYN-ACK within " << hostile::kNewcomerDeadlineMs << " ms of the burst";
}

// A SYN and the handshake ACK forged in the name of a third address, then the opening a real
// peer sent (a scout engine, stopped since, so that its peer id is free again: a request the victim
// answers) and, for 10 s, cumulative ACKs where 1400-byte packets would end and repeated ones: the
// third address gets at most twice the bytes sent in its name.
TEST(RudpAttack, AForgedHandshakeAndAcksReflectAtMostTwiceTheBytes) {
    RawUdp raw;
    if (!raw.ok()) GTEST_SKIP() << raw.whyNot();
    UdpWatch watch;
    ASSERT_TRUE(watch.ok());
    HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair(kRudp, kRudp));
    const uint16_t victim = world.victimUdpPort();
    const uint16_t goodPort = goodOpening(watch, victim).port;
    hostile::EngineNode scout;
    std::vector<std::string> args = world.nodeArgs("scout", false);
    args.insert(args.end(), {"--test-start-delay", "45"});
    args.insert(args.end(), kRudp.begin(), kRudp.end());
    ASSERT_TRUE(scout.start(args));
    Opening opening;
    const bool served = waitUntil(
        [&] {
            opening = goodOpening(watch, victim, goodPort);
            return opening.port && scout.last().peers > 0;
        },
        60000);
    scout.stop();
    watch.stop();
    ASSERT_TRUE(served) << "the scout took nothing from the victim: " << hostile::describe(scout.last());
    ASSERT_FALSE(opening.packets.empty());
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the victim hears the scout's close

    UdpSink third("127.0.0.66");
    ASSERT_TRUE(third.ok());
    const hostile::Cost before = world.victimCost();
    int64_t forged = 0;
    auto forge = [&](const std::string& d) {
        if (raw.send(third.ip(), third.port(), "127.0.0.1", victim, d)) forged += int64_t(d.size());
    };
    forge(Wire(0, 0, TUDP_SYN));
    forge(Wire(0, 1, TUDP_ACK));
    for (const std::string& d : opening.packets) forge(d);
    for (int round = 0; round < 100; ++round) {
        forge(Wire(opening.end, 1 + 1400 * uint32_t(round + 1), TUDP_ACK));
        for (int i = 0; i < 3; ++i) forge(Wire(opening.end, 1 + 1400 * uint32_t(round), TUDP_ACK));
        if (round % 20 == 19)
            for (const std::string& d : opening.packets) forge(d);  // repeated, as if our ACKs were lost
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the attack's own pace
    }
    // What is still on its way arrives; then nothing more may come.
    const int64_t deadline = hostile::steadyMs() + 5000;
    int64_t last = -1;
    while (hostile::steadyMs() < deadline && third.bytes() != last) {
        last = third.bytes();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("reflection: %lld B forged in the third address's name, %lld B (%lld datagrams) sent to it\n",
                (long long)forged, (long long)third.bytes(), (long long)third.datagrams());
    expectNewcomersAnswered(world, 201);
    EXPECT_TRUE(hostile::memoryGrowthWithinBound(before, world.victimCost()));
    EXPECT_GT(third.bytes(), 0) << "the victim did not even answer the SYN";
    EXPECT_LE(third.bytes(), 2 * forged) << "forged " << forged << " B, the third address got " << third.bytes() << " B";
    EXPECT_TRUE(world.goodKeepsReceiving(5));
    EXPECT_TRUE(world.victimPlaysOn());
}

// Connections from 30 addresses that complete the handshake, never acknowledge and send
// thousands of short packets ahead of a hole (nothing in order, so the victim never learns what
// they speak and keeps them): the victim's memory grows by at most 16 MB and the good peer plays
// on. (What a never-acknowledging peer can make the victim queue is bounded in the unit tests.)
TEST(RudpAttack, NeverAckingConnectionsCostTheVictimLittleMemory) {
    HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair(kRudp, kRudp));
    const uint16_t victim = world.victimUdpPort();
    const hostile::Cost before = world.victimCost();

    std::vector<std::unique_ptr<UdpSink>> attackers;
    for (int i = 0; i < 30; ++i) {
        auto a = std::make_unique<UdpSink>("127.0.0." + std::to_string(10 + i));
        ASSERT_TRUE(a->ok());
        // SYN until answered (the victim answers each address within a budget).
        ASSERT_TRUE(waitUntil(
            [&] {
                a->sendTo(victim, Wire(0, 0, TUDP_SYN));
                return waitUntil([&] { return a->datagrams() > 0; }, 1000);
            },
            30000))
            << "no SYN-ACK for attacker " << i;
        a->sendTo(victim, Wire(0, 1, TUDP_ACK));
        attackers.push_back(std::move(a));
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& a : attackers) {
            // Short packets far ahead of the stream: each one used to take a whole record.
            for (uint32_t k = 0; k < 3000; ++k) {
                a->sendTo(victim, Wire(200000 + uint32_t(round) * 3000 + k, 1, TUDP_DATA, "x"));
                // The attack's own pace: what the victim's socket buffer would drop costs nothing.
                if (k % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    expectNewcomersAnswered(world, 202);
    EXPECT_TRUE(world.goodKeepsReceiving(8));
    const hostile::Cost after = world.victimCost();
    std::printf("30 never-acking connections, 270 000 packets ahead of a hole: victim %s -> %s\n",
                hostile::describe(before).c_str(), hostile::describe(after).c_str());
    if (hostile::kMemoryMeasurable) {
        EXPECT_LE(after.rssKb - before.rssKb, 16 * 1024 * hostile::kMemoryScale) << hostile::describe(before) << " -> " << hostile::describe(after);
    }
    EXPECT_TRUE(world.victimPlaysOn());
}

// RSTs forged from the good peer's address, swept over every port and a few likely offsets: none
// is inside the victim's receive window, so the good link stays up.
TEST(RudpAttack, ABlindRstSweepDoesNotDropTheGoodLink) {
    RawUdp raw;
    if (!raw.ok()) GTEST_SKIP() << raw.whyNot();
    UdpWatch watch;
    ASSERT_TRUE(watch.ok());
    HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair(kRudp, kRudp));
    const uint16_t victim = world.victimUdpPort();
    // The pair may be linked before the good peer's first data reaches the victim (a loaded host).
    Opening opening;
    waitUntil([&] { return (opening = goodOpening(watch, victim)).port != 0; }, 30000);
    watch.stop();
    ASSERT_NE(opening.port, 0) << "the good peer sent the victim no data over reliable UDP";
    // Links still being made (both directions, slower under a sanitizer) settle first.
    int linksBefore = countOf(world.log("victim"), "tudp ");
    for (int64_t stableSince = hostile::steadyMs(), end = stableSince + 30000;
         hostile::steadyMs() - stableSince < 3000 && hostile::steadyMs() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const int now = countOf(world.log("victim"), "tudp ");
        if (now != linksBefore) {
            linksBefore = now;
            stableSince = hostile::steadyMs();
        }
    }

    const hostile::Cost before = world.victimCost();
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (uint32_t port = 1024; port <= 65535; ++port)
            for (uint32_t seq : {0u, 1u}) raw.send("127.0.0.1", uint16_t(port), "127.0.0.1", victim, Wire(seq, seq, TUDP_RST));
        for (uint32_t seq : {0u, 1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu})
            raw.send("127.0.0.1", opening.port, "127.0.0.1", victim, Wire(seq, 1, TUDP_RST));
    }
    std::printf("RST sweep: %d links before, %d after\n", linksBefore, countOf(world.log("victim"), "tudp "));
    expectNewcomersAnswered(world, 203);
    EXPECT_TRUE(hostile::memoryGrowthWithinBound(before, world.victimCost()));
    EXPECT_TRUE(world.goodKeepsReceiving(8));
    EXPECT_EQ(countOf(world.log("victim"), "tudp "), linksBefore) << "the good link was dropped and made again";
    EXPECT_TRUE(world.victimPlaysOn());
}

// 100 SYNs a second from 32 forged loopback addresses, each from a new port, while a new good
// peer starts: the victim still lets it in over reliable UDP.
TEST(RudpAttack, ASynFloodFromManyAddressesStillLetsANewPeerIn) {
    RawUdp raw;
    if (!raw.ok()) GTEST_SKIP() << raw.whyNot();
    HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair(kRudp, kRudp));
    const uint16_t victim = world.victimUdpPort();

    const hostile::Cost calm = world.victimCost();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::mt19937 random(7);
        const std::string syn = Wire(0, 0, TUDP_SYN);
        for (int i = 0; flooding; ++i) {
            raw.send("127.0.0." + std::to_string(2 + i % 32), uint16_t(1024 + random() % 60000), "127.0.0.1", victim, syn);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the flood's own pace
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the flood fills what it can first
    auto links = [&] {
        const std::string log = world.log("victim");
        return countOf(log, "tudp accepted 127.0.0.1:") + countOf(log, "tudp connected 127.0.0.1:");
    };
    const int before = links();
    hostile::EngineNode newcomer;
    std::vector<std::string> args = world.nodeArgs("newcomer", false);
    args.insert(args.end(), {"--test-start-delay", "45"});
    args.insert(args.end(), kRudp.begin(), kRudp.end());
    const bool started = newcomer.start(args);
    const int64_t startedAt = hostile::steadyMs();
    const bool in = started && waitUntil([&] { return links() > before; }, 60000);
    const int64_t inMs = hostile::steadyMs() - startedAt;
    flooding = false;
    flood.join();
    newcomer.stop();
    std::printf("SYN flood: the new peer linked %lld ms after its start\n", (long long)inMs);
    expectNewcomersAnswered(world, 204);
    EXPECT_TRUE(hostile::memoryGrowthWithinBound(calm, world.victimCost()));
    ASSERT_TRUE(started);
    EXPECT_TRUE(in) << "the new peer never got a reliable-UDP connection with the victim";
    EXPECT_TRUE(world.victimPlaysOn());
}

}  // namespace
