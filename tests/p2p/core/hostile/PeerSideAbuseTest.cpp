// Smaller abuses of a playing engine's peer side, one world for all of them (a victim feeding a
// good peer over reliable UDP): a peer that reads its answers slowly, one that pushes pieces
// nobody asked for, one that repeats the policy-file request, and one whose reliable-UDP ACKs
// repeat a loss thousands of times. Each case states what the abuse may cost the victim, checks
// that a newcomer is still answered within a second and that the good peer plays on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/tcp.h>

#include <map>
#include <memory>
#include <random>

#include "p2p/core/hostile/LiveWire.h"
#include "p2p/core/net/TudpPacket.h"
#include "p2p/core/net/TudpTestKit.h"
#include "p2p/core/peers/BtDispatch.h"

namespace {

using namespace hostile;

const std::vector<std::string> kRudp = {"--nat-type", "2"};

class PeerSideAbuse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        world_ = std::make_unique<HostileWorld>();
        if (!world_->ok()) return;
        started_ = world_->startPair(kRudp, kRudp);
    }
    static void TearDownTestSuite() { world_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(world_ && world_->ok());
        ASSERT_TRUE(started_);
        ASSERT_GT(world_->victimCost().rssKb, 0) << "the victim is gone";
    }
    HostileWorld& world() { return *world_; }

    // The victim's peer side answers a new peer within the deadline (after the abuse), and the
    // good peer and both players play on.
    void expectVictimServesOn() {
        const int64_t answered = newcomerAnsweredMs(world().victimTcpPort(), kNewcomerDeadlineMs);
        std::printf("newcomer's handshake answered in %lld ms\n", (long long)answered);
        EXPECT_GE(answered, 0) << "no handshake within " << kNewcomerDeadlineMs << " ms of the abuse";
        EXPECT_TRUE(world().goodKeepsReceiving(5));
        EXPECT_TRUE(world().victimPlaysOn());
    }

    // A live connection to the victim whose handshake is answered and whose heartbeat is read.
    struct LivePeerLink {
        int fd = -1;
        LiveReader reader;
        Bytes beat;
        ~LivePeerLink() {
            if (fd >= 0) ::close(fd);
        }
    };
    ::testing::AssertionResult greet(LivePeerLink& link, const char* id20, int receiveBuffer = 0) {
        link.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer, set before the connect, keeps the advertised window small.
        if (receiveBuffer > 0) ::setsockopt(link.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(world().victimTcpPort());
        if (::connect(link.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return ::testing::AssertionFailure() << "no connection: " << std::strerror(errno);
        if (!sendAll(link.fd, asText(liveFrame(liveHandshakeOf(id20)))))
            return ::testing::AssertionFailure() << "the handshake did not go";
        if (!readUntil(link.fd, link.reader, kLiveMsgHeartBeat, 10000, link.beat) ||
            link.beat.size() != kLiveHeartBeatSize)
            return ::testing::AssertionFailure() << "the victim sent no heartbeat";
        return ::testing::AssertionSuccess();
    }

    static std::unique_ptr<HostileWorld> world_;
    static bool started_;
};

std::unique_ptr<HostileWorld> PeerSideAbuse::world_;
bool PeerSideAbuse::started_ = false;

// A peer with a 4 KB receive window reading 4 KB every 10 ms: each answer of the most pieces
// one may carry is larger than the victim's socket takes at once, and still arrives whole, its
// digest right, one answer after the other.
TEST_F(PeerSideAbuse, ASlowReaderGetsEachLargeAnswerWhole) {
    LivePeerLink link;
    ASSERT_TRUE(greet(link, "TAMM0057SLOW00000101", 4096));
    const auto [first, count] = heldRun(link.beat, kLiveMaxAnswerPieces);
    ASSERT_GE(count, 16u) << "the victim holds too little to be asked for much";
    const int64_t oneAnswer = kLivePieceHead + int64_t(count) * kLivePieceSize;
    const Cost before = world().victimCost();
    int whole = 0;
    int64_t received = 0;
    const int64_t start = steadyMs();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(sendAll(link.fd, asText(liveFrame(liveRequest(first, count)))));
        Bytes answer;
        const int64_t deadline = steadyMs() + 20000;
        bool got = false;
        while (!got && steadyMs() < deadline) {
            while (link.reader.next(answer))
                if (answer.size() > 4 && answer[4] == kLiveMsgPiece) {
                    got = true;
                    break;
                }
            if (got) break;
            pollfd p{link.fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            uint8_t chunk[4096];
            const ssize_t n = ::recv(link.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            ASSERT_NE(n, 0) << "the victim closed a slow reader's connection in round " << round;
            if (n > 0) {
                received += n;
                link.reader.feed(chunk, size_t(n));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(got) << "round " << round << ": no answer, " << received << " B received";
        ASSERT_EQ(size_t(oneAnswer), answer.size()) << "round " << round;
        EXPECT_EQ(first, ReadBe32(answer.data() + 5));
        EXPECT_EQ(count, ReadBe32(answer.data() + 9));
        uint8_t digest[20];
        CSHA1::HashBuffer(answer.data() + kLivePieceHead, size_t(count) * kLivePieceSize, digest);
        EXPECT_EQ(0, std::memcmp(digest, answer.data() + 13, 20)) << "round " << round << ": the pieces are cut";
        ++whole;
    }
    const Cost after = world().victimCost();
    std::printf("slow reader: %d whole answers of %lld B, %lld B received in %lld ms; victim %s -> %s\n", whole,
                (long long)oneAnswer, (long long)received, (long long)(steadyMs() - start), describe(before).c_str(),
                describe(after).c_str());
    EXPECT_EQ(3, whole);
    EXPECT_TRUE(memoryGrowthWithinBound(before, after));
    expectVictimServesOn();
}

// Pieces pushed unasked (whole runs with their right digest, inside the victim's window) are
// thrown away: the victim's bytes from peers do not grow by them.
TEST_F(PeerSideAbuse, PiecesNobodyAskedForDoNotCountAsBytesFromPeers) {
    LivePeerLink link;
    ASSERT_TRUE(greet(link, "TAMM0057PUSH00000202"));
    // Runs below the newest piece the victim holds: inside its window however far the window
    // moves on meanwhile (a run outside it would close the connection).
    const uint32_t newest = ReadBe32(link.beat.data() + 9);
    // What the victim takes from peers anyway (the good peer may hold a piece it lacks), over a
    // calm stretch as long as the push.
    const coreswarm::Sample calmFrom = world().victim.last();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const coreswarm::Sample calmTo = world().victim.last();

    constexpr uint32_t kRun = 8;
    std::mt19937 random(99);
    Bytes push(kLivePieceHead + kRun * kLivePieceSize);
    int64_t pushed = 0;
    const coreswarm::Sample from = world().victim.last();
    const int64_t begun = steadyMs();
    for (int i = 0; i < 32 && steadyMs() - begun < 4000; ++i) {
        const uint32_t first = newest - 300 + uint32_t(i) * kRun;
        for (size_t b = kLivePieceHead; b < push.size(); ++b) push[b] = uint8_t(random());
        WriteBe32(push.data(), uint32_t(push.size() - 4));
        push[4] = kLiveMsgPiece;
        WriteBe32(push.data() + 5, first);
        WriteBe32(push.data() + 9, kRun);
        CSHA1::HashBuffer(push.data() + kLivePieceHead, size_t(kRun) * kLivePieceSize, push.data() + 13);
        if (!sendAll(link.fd, asText(liveFrame(push)))) {
            FAIL() << "the victim stopped taking the pushes at " << i << ": " << std::strerror(errno);
        }
        pushed += int64_t(push.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(4) - std::chrono::milliseconds(steadyMs() - begun));
    // The victim reports about once a second: the report after the push.
    const double pushEnd = world().victim.last().t;
    ASSERT_TRUE(waitUntil([&] { return world().victim.last().t >= pushEnd + 1; }, 5000));
    const coreswarm::Sample to = world().victim.last();
    const double calm = calmTo.peers - calmFrom.peers, during = to.peers - from.peers;
    std::printf("pushed %lld B of unasked pieces; victim's bytes from peers: +%.0f during the push, +%.0f in as "
                "long a calm stretch before\n",
                (long long)pushed, during, calm);
    EXPECT_LE(during, calm + double(pushed) / 10) << "unasked pieces counted as bytes from peers";
    expectVictimServesOn();
}

// The policy-file request repeated a thousand times on one connection draws one answer.
TEST_F(PeerSideAbuse, ARepeatedPolicyRequestIsAnsweredOnce) {
    int fd = tcpConnect(world().victimTcpPort());
    ASSERT_GE(fd, 0);
    const std::string request = kPolicyRequest;
    int64_t sent = 0;
    for (int i = 0; i < 1000; ++i) {
        if (!sendAll(fd, request)) break;  // the victim may close a connection that says nothing else
        sent += int64_t(request.size());
        if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // separate reads
    }
    int64_t received = 0;
    const int64_t deadline = steadyMs() + 2000;
    while (steadyMs() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) break;
        received += n;
    }
    ::close(fd);
    std::printf("policy requests: %lld B sent, %lld B answered\n", (long long)sent, (long long)received);
    EXPECT_GE(sent, int64_t(request.size()));
    EXPECT_LE(received, int64_t(kPolicyAnswerSize));
    expectVictimServesOn();
}

// A far side of reliable UDP of its own address: it greets the victim's channel, acknowledges
// honestly until it asks for the most pieces one answer carries, then holds its ACK at one lost
// packet and repeats that ACK 3 000 times more. The victim repairs the loss once for the event
// and then at its repair timer's pace, not once an ACK.
TEST_F(PeerSideAbuse, ThousandsOfDuplicateAcksDrawFewRepairs) {
    using tudptest::Packet;
    using tudptest::Wire;
    tudptest::RawPeer far(tudptest::LoopbackAddress(91));
    const uint16_t victim = world().victimUdpPort();
    Packet synAck;
    ASSERT_TRUE(waitUntil(
        [&] {
            far.sendTo(victim, Wire(0, 0, TUDP_SYN));
            synAck = far.next(1000);
            return synAck.type == TUDP_SYNACK;
        },
        30000))
        << "no SYN-ACK";
    uint32_t mine = 1, theirs = 1;  // the next offsets of each side's stream
    far.sendTo(victim, Wire(0, 1, TUDP_ACK));
    auto sendData = [&](const Bytes& message) {
        const Bytes framed = liveFrame(message);
        for (size_t at = 0; at < framed.size(); at += kTudpMaxPayload) {
            const std::string part(framed.begin() + long(at),
                                   framed.begin() + long(std::min(framed.size(), at + kTudpMaxPayload)));
            far.sendTo(victim, Wire(mine, theirs, TUDP_DATA, part));
            mine += uint32_t(part.size());
        }
    };
    // In-order delivery of the victim's stream into a live reader, every packet acknowledged
    // where it ends (the far side shows it receives).
    LiveReader reader;
    std::map<uint32_t, std::string> early;
    auto take = [&](const Packet& p) {
        if (p.type != TUDP_DATA || p.payload.empty()) return;
        if (p.seq != theirs) {
            if (p.seq > theirs) early.emplace(p.seq, p.payload);
        } else {
            reader.feed(reinterpret_cast<const uint8_t*>(p.payload.data()), p.payload.size());
            theirs += uint32_t(p.payload.size());
            for (auto it = early.find(theirs); it != early.end(); it = early.find(theirs)) {
                reader.feed(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
                theirs += uint32_t(it->second.size());
                early.erase(it);
            }
        }
        far.sendTo(victim, Wire(mine, theirs, TUDP_ACK));
    };
    auto readUntilMessage = [&](uint8_t id, int ms, Bytes& out) {
        const int64_t deadline = steadyMs() + ms;
        while (steadyMs() < deadline) {
            while (reader.next(out))
                if (out.size() > 4 && out[4] == id) return true;
            const Packet p = far.next(100);
            take(p);
        }
        return false;
    };
    sendData(liveHandshakeOf("TAMM0057DACK00000303"));
    Bytes beat;
    ASSERT_TRUE(readUntilMessage(kLiveMsgHeartBeat, 15000, beat)) << "no heartbeat over reliable UDP";
    ASSERT_EQ(kLiveHeartBeatSize, beat.size());
    const auto [first, count] = heldRun(beat, kLiveMaxAnswerPieces);
    ASSERT_GE(count, 16u);

    // The answer: the fourth packet of it is "lost", every later one acknowledged up to it.
    sendData(liveRequest(first, count));
    const Cost before = world().victimCost();
    uint32_t hole = 0;
    int packetsAfterHole = 0, holeCopies = 0;
    const int64_t begun = steadyMs();
    int seen = 0;
    while (steadyMs() - begun < 15000 && packetsAfterHole < 40) {
        const Packet p = far.next(200);
        if (p.type != TUDP_DATA || p.payload.empty()) continue;
        if (!hole && p.seq == theirs && ++seen == 4) {
            hole = p.seq;
            ++holeCopies;
            continue;
        }
        if (!hole) {
            take(p);
            continue;
        }
        if (p.seq == hole) ++holeCopies;
        else if (p.seq > hole) ++packetsAfterHole;
        far.sendTo(victim, Wire(mine, hole, TUDP_ACK));
    }
    ASSERT_NE(hole, 0u) << "the answer never came";
    ASSERT_GT(packetsAfterHole, 0) << "nothing came after the lost packet";
    const int copiesBefore = holeCopies;
    const int64_t burst = steadyMs();
    for (int i = 0; i < 3000; ++i) far.sendTo(victim, Wire(mine, hole, TUDP_ACK));
    // What the burst drew, and the repair timer's copies over the next three seconds.
    while (steadyMs() - burst < 3000) {
        const Packet p = far.next(100);
        if (p.type == TUDP_DATA && p.seq == hole) ++holeCopies;
    }
    const int64_t took = steadyMs() - burst;
    const Cost after = world().victimCost();
    std::printf("duplicate ACKs: %d packets after the loss drew %d copies of it; 3000 more ACKs and %lld ms drew "
                "%d more; %zu B sent by the far side, %zu B received; victim %s -> %s\n",
                packetsAfterHole, copiesBefore - 1, (long long)took, holeCopies - copiesBefore, far.sentBytes,
                far.receivedBytes, describe(before).c_str(), describe(after).c_str());
    // Two copies for the loss event, then the repair timer, its interval doubling from a few
    // milliseconds: a few dozen copies at most. Repairing once an ACK drew thousands.
    EXPECT_LE(holeCopies - 1, 64) << "copies of the lost packet";
    EXPECT_TRUE(memoryGrowthWithinBound(before, after));
    far.sendTo(victim, Wire(mine, theirs, TUDP_RST));
    expectVictimServesOn();
}

}  // namespace
