// A task-mode engine that shares a finished file, and one connection that asks it for the
// file's metainfo as fast as it can: the engine answers once, not once a request (and closes a
// connection whose requests queue up faster than it reads them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/hostile/SharedFileWorld.h"
#include "p2p/core/peers/PeerWire.h"

namespace {

using namespace hostile;

// Counts what arrives on a connection and the metainfo answers (message 10) among it.
struct Reader {
    explicit Reader(int fd) : fd(fd), thread([this] { run(); }) {}
    ~Reader() { end(); }
    // Before its descriptor is closed: a later socket may get the same number, and its bytes
    // must not be read here.
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    void run() {
        std::string stream;
        char buffer[65536];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0) break;
                continue;
            }
            bytes += n;
            stream.append(buffer, size_t(n));
            // The handshake, then length-prefixed messages.
            size_t at = 0;
            if (!handshake && stream.size() >= peerwire::kHandshakeSize) {
                handshake = true;
                at = peerwire::kHandshakeSize;
            }
            while (handshake && stream.size() - at >= 5) {
                const uint32_t length = uint32_t(uint8_t(stream[at])) << 24 | uint32_t(uint8_t(stream[at + 1])) << 16 |
                                        uint32_t(uint8_t(stream[at + 2])) << 8 | uint8_t(stream[at + 3]);
                if (stream.size() - at < 4 + uint64_t(length)) break;
                if (stream[at + 4] == 10) ++metainfo;
                at += 4 + length;
            }
            stream.erase(0, at);
        }
    }
    int fd;
    std::atomic<bool> stop{false}, handshake{false};
    std::atomic<int64_t> bytes{0};
    std::atomic<int> metainfo{0};
    std::thread thread;
};

}  // namespace

TEST(MetainfoFlood, OneConnectionAskingForTheMetainfoIsAnsweredOnce) {
    SharedFile world;
    ASSERT_TRUE(world.ok());
    testsupport::JsonLineProcess victim;
    ASSERT_TRUE(victim.start("korvel-engine", world.args(), "KORVEL_ENGINE_LOG"));
    auto last = [&] {
        std::vector<Json::Value> lines = victim.lines();
        return lines.empty() ? Json::Value() : lines.back();
    };
    ASSERT_TRUE(waitUntil([&] { return last()["finished"].asBool(); }, 120000));
    // Once its seed is built the engine shares the hash with the tracker: it has metainfo to give.
    ASSERT_TRUE(waitUntil([&] { return !world.tracker->sources(world.hashBytes()).empty(); }, 30000));
    const uint16_t port = uint16_t(last()["tcpPort"].asInt());
    ASSERT_GT(port, 0);

    int fd = tcpConnect(port, 2000, "127.0.0.2");
    ASSERT_GE(fd, 0);
    Reader reader(fd);
    uint8_t hello[peerwire::kHandshakeSize];
    uint8_t id[20];
    std::memcpy(id, "TAMM0057FLOODFLOOD01", 20);
    peerwire::BuildHandshake(hello, true, nullptr, world.hash, id);
    ASSERT_TRUE(sendAll(fd, std::string(reinterpret_cast<char*>(hello), sizeof hello)));
    ASSERT_TRUE(waitUntil([&] { return reader.handshake.load(); }, 5000));

    // A new peer (from an address no other hostile case floods from) sends its handshake: the
    // ms until the engine's handshake came back, -1 when none came within the deadline.
    auto greet = [&](const char* address, const char* peerId, bool& connected) -> int64_t {
        const int64_t asked = steadyMs();
        int newcomer = tcpConnect(port, 1000 * kTimeScale, address);
        connected = newcomer >= 0;
        if (newcomer < 0) return -1;
        uint8_t greeting[peerwire::kHandshakeSize];
        uint8_t newId[20];
        std::memcpy(newId, peerId, 20);
        peerwire::BuildHandshake(greeting, true, nullptr, world.hash, newId);
        int64_t greetedMs = -1;
        {
            Reader answer(newcomer);
            if (sendAll(newcomer, std::string(reinterpret_cast<char*>(greeting), sizeof greeting)) &&
                waitUntil([&] { return answer.handshake.load(); }, 1000 * kTimeScale))
                greetedMs = steadyMs() - asked;
        }
        ::close(newcomer);
        return greetedMs;
    };

    // For five seconds, requests in batches of 64: the next batch as soon as the answers to the
    // last one are in, and every 20 ms in any case, so the engine always has requests to answer
    // (more than it reads, in a sanitized build or on a busy machine). From 1.5 s on, while the
    // flood goes on, a new peer is greeted within a second: the flood's queued requests are read
    // by turns with the newcomer's messages, not before them.
    const peerwire::Bytes one = peerwire::BuildMetafileReq(world.hash);
    constexpr int kBatch = 64;
    constexpr int64_t kBatchGapMs = 20;
    std::string batch;
    for (int i = 0; i < kBatch; ++i) batch.append(reinterpret_cast<const char*>(one.data()), one.size());
    const Cost before = costOf(victim.pid());
    const int64_t begun = steadyMs();
    int64_t sent = 0, requests = 0, lastBatch = 0;
    std::atomic<int64_t> duringMs{-1}, duringAt{0};
    std::atomic<bool> duringConnected{false};
    std::thread during;
    while (steadyMs() - begun < 5000) {
        if (!during.joinable() && steadyMs() - begun >= 1500)
            during = std::thread([&] {
                bool connected = false;
                duringMs = greet("127.0.0.214", "TAMM0057NEWCOMER0002", connected);
                duringAt = steadyMs();
                duringConnected = connected;
            });
        if (requests - reader.metainfo.load() >= kBatch && steadyMs() - lastBatch < kBatchGapMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (!sendAll(fd, batch)) break;
        sent += int64_t(batch.size());
        requests += kBatch;
        lastBatch = steadyMs();
    }
    // The engine may close the connection early; what came back is counted over the five seconds.
    waitUntil([&] { return steadyMs() - begun >= 5000; }, 6000);
    if (during.joinable()) during.join();
    const double seconds = double(steadyMs() - begun) / 1000;
    const int64_t received = reader.bytes.load();
    const Cost after = costOf(victim.pid());
    std::printf("sent %lld bytes of requests, received %lld bytes (%d metainfo answers) in %.1f s; victim %s -> %s\n",
                (long long)sent, (long long)received, reader.metainfo.load(), seconds, describe(before).c_str(),
                describe(after).c_str());
    reader.end();
    ::close(fd);
    // And a new peer is greeted within a second of the flood's end, its queued requests left behind.
    bool connected = false;
    const int64_t greetedMs = greet("127.0.0.213", "TAMM0057NEWCOMER0001", connected);
    const bool stillFlooding = duringMs.load() >= 0 && duringAt.load() < lastBatch;
    std::printf("a new peer's handshake answered in %lld ms during the flood (%s), %lld ms after it\n",
                (long long)duringMs.load(), stillFlooding ? "batches sent after it" : "the flood had stopped",
                (long long)greetedMs);
    victim.stop();

    // A fifth of the batches the pacing allows.
    EXPECT_GE(requests, 5000 / kBatchGapMs / 5 * kBatch) << "the flood did not get through";
    EXPECT_EQ(1, reader.metainfo.load());  // an honest peer's one answer, and no more
    EXPECT_LT(double(received) / double(sent), 0.5);  // far less out than in
    EXPECT_LT(double(received) / seconds, 64 * 1024.0);
    EXPECT_TRUE(memoryGrowthWithinBound(before, after));
    EXPECT_GE(duringMs.load(), 0) << (duringConnected ? "no handshake within " : "no connection within ")
                                  << 1000 * kTimeScale << " ms during the flood";
    EXPECT_TRUE(stillFlooding) << "the flood's last batch went out before the newcomer was answered";
    EXPECT_GE(greetedMs, 0) << (connected ? "no handshake within " : "no connection within ") << 1000 * kTimeScale
                            << " ms of the flood";
}
