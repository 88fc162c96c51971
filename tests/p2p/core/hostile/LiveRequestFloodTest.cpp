// A live peer that asks a playing engine for the most pieces one answer may carry, as fast as it
// can write, and never reads the answers: the victim answers at most about once, drops it, and
// goes on feeding its good peer and its own player; what the attack cost it is read from /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/hostile/LiveWire.h"

namespace {

using hostile::Bytes;
using hostile::heldRun;
using hostile::LiveReader;
using hostile::readUntil;

Bytes frame(const Bytes& message) { return hostile::liveFrame(message); }
Bytes handshakeOf(const char* id20) { return hostile::liveHandshakeOf(id20); }

TEST(LiveRequestFlood, APeerThatAsksForEverythingAndNeverReadsCostsTheVictimLittle) {
    hostile::HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair());
    const pid_t victim = world.victimPid();

    // The victim's own cost before the attack, over a few seconds of ordinary play.
    const hostile::Cost calm = world.victimCost();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const hostile::Cost before = world.victimCost();
    const double idleCpuPerSecond = (before.cpu - calm.cpu) * 1000.0 / double(before.atMs - calm.atMs);
    const coreswarm::Sample victimBefore = world.victim.last(), goodBefore = world.good.last();

    // The attacker: a handshake, the victim's heartbeat read to pick the longest run it holds,
    // then nothing more read.
    int fd = hostile::tcpConnect(world.victimTcpPort());
    ASSERT_GE(fd, 0);
    const Bytes attackerHandshake = frame(handshakeOf("TAMM0057ATTK00000666"));
    ASSERT_TRUE(hostile::sendAll(fd, std::string(attackerHandshake.begin(), attackerHandshake.end())));
    LiveReader reader;
    Bytes beat;
    ASSERT_TRUE(readUntil(fd, reader, kLiveMsgHeartBeat, 10000, beat)) << "the victim never sent its heartbeat";
    ASSERT_EQ(kLiveHeartBeatSize, beat.size());
    const auto [first, count] = heldRun(beat, kLiveMaxAnswerPieces);
    ASSERT_GE(count, 8u) << "the victim holds too little to be asked for much";

    // 1.2 s of requests for that run, written as fast as the victim takes them.
    Bytes burst;
    for (int i = 0; i < 2000; ++i) {
        Bytes request(kLiveRequestBytes);
        BuildLiveRun(request.data(), kLiveMsgRequest, first, count);
        Bytes f = frame(request);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The victim's resident memory, sampled from the burst on until the end of the test.
    std::atomic<long> peakRssKb{before.rssKb};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            const long kb = hostile::rssKb(victim);
            if (kb > peakRssKb) peakRssKb = kb;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int64_t burstStart = coreswarm::steadyMs();
    int64_t written = 0;
    bool refused = false;
    size_t at = 0;
    while (coreswarm::steadyMs() - burstStart < 1200) {
        ssize_t n = ::send(fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            at = (at + size_t(n)) % burst.size();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            refused = true;  // the victim dropped the connection
            break;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
    }
    const int64_t burstEnd = coreswarm::steadyMs();
    // Let the victim finish whatever of the burst it still has before the handshake clock runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(0, 1200 - (burstEnd - burstStart))));

    // A newcomer's handshake is answered within a second of the burst's end.
    int newcomer = hostile::tcpConnect(world.victimTcpPort());
    ASSERT_GE(newcomer, 0);
    const int64_t asked = coreswarm::steadyMs();
    Bytes hs = frame(handshakeOf("TAMM0057NEWC00000777"));
    ASSERT_TRUE(hostile::sendAll(newcomer, std::string(hs.begin(), hs.end())));
    LiveReader newcomerReader;
    Bytes answer;
    // A sanitized victim runs several times slower: its deadline scales with it.
    const int deadlineMs = 1000 * hostile::kTimeScale;
    EXPECT_TRUE(readUntil(newcomer, newcomerReader, kLiveMsgHandShake, deadlineMs, answer))
        << "no handshake within " << deadlineMs << " ms of the burst";
    const int64_t answeredMs = coreswarm::steadyMs() - asked;
    ::close(newcomer);

    // The good peer plays on, fed by the victim, and neither player stalls.
    EXPECT_TRUE(world.goodKeepsReceiving(8));
    EXPECT_TRUE(world.victimPlaysOn());
    const hostile::Cost after = world.victimCost();
    sampling = false;
    sampler.join();

    // What reached the attacker, read only now: whole answers at most twice over, then the end of
    // the connection.
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int64_t received = 0;
    bool closed = false;
    const int64_t readDeadline = coreswarm::steadyMs() + 10000;
    while (!closed && coreswarm::steadyMs() < readDeadline) {
        uint8_t chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) received += n;
        closed = n == 0 || (n < 0 && errno == ECONNRESET);
    }
    ::close(fd);

    const coreswarm::Sample victimAfter = world.victim.last(), goodAfter = world.good.last();
    const int64_t oneAnswer = kLivePieceHead + int64_t(count) * kLivePieceSize;
    const double seconds = double(after.atMs - burstStart) / 1000.0;
    const double attackCpu = (after.cpu - before.cpu) - idleCpuPerSecond * seconds;
    // Sent by the victim beyond what the good peer took: what went (or was counted) to the attacker.
    const double sentToAttacker = (victimAfter.sent - victimBefore.sent) - (goodAfter.peers - goodBefore.peers);
    std::printf("burst: %lld bytes written in %lld ms (%s); %d waiting and %lld received by the attacker, %s; "
                "handshake answered in %lld ms; victim: rss %ld -> peak %ld KiB, cpu %.2f s over %.1f s (idle "
                "%.3f/s), sent beyond the good peer %.0f B\n",
                (long long)written, (long long)(burstEnd - burstStart), refused ? "dropped" : "kept", waiting,
                (long long)received, closed ? "closed" : "open", (long long)answeredMs, before.rssKb, peakRssKb.load(),
                after.cpu - before.cpu, seconds, idleCpuPerSecond, sentToAttacker);

    if (hostile::kMemoryMeasurable) {
        EXPECT_LE(peakRssKb - before.rssKb, 16 * 1024 * hostile::kMemoryScale)
            << hostile::describe(before) << " / " << hostile::describe(after);
    }
    // Unbounded, the flood kept a core busy for minutes.
    EXPECT_LE(attackCpu, 4.0) << "CPU seconds the attack cost the victim";
    EXPECT_LE(received, 2 * oneAnswer + 65536) << "bytes that reached the attacker";
    // Coarse: engines of other tests on this host may find the victim too. Counting every refused
    // answer as sent made this tens of gigabytes.
    EXPECT_LE(sentToAttacker, 16e6) << "bytes counted as sent to the attacker";
    EXPECT_TRUE(closed) << "the victim kept the attacker's connection";
}

}  // namespace
