// Batched datagram I/O over loopback sockets: what a batch sends (segmented or not) arrives as
// exactly the datagrams that were added, in order, whether the receiver coalesces or not.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "p2p/core/net/UdpBatch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Socket {
    int fd = -1;
    uint16_t port = 0;  // network order
    Socket() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = a.sin_port;
        int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Socket() { ::close(fd); }
};

std::string Datagram(size_t size, int index) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(index * 31 + int(i) * 7);
    return s;
}

struct Received {
    std::vector<std::string> datagrams;
    int messages = 0;  // kernel messages read (fewer than datagrams when coalesced)
    int runs = 0;      // of them handed on as runs
};

// `runs`: coalesced reads of packet-sized datagrams come as runs, and every other run's block is
// kept, as a receiver holding its payloads would: the reader must never write into it again.
Received ReadAll(int fd, bool coalesced, size_t expected, bool runs = false) {
    CUdpRecvBatch batch(coalesced);
    Received r;
    std::vector<std::unique_ptr<uint8_t[]>> kept;
    std::vector<std::string> keptBytes;
    int seen = 0;
    const CUdpRecvBatch::RunSink runSink = [&](const sockaddr_in&, UdpRun& run) {
        uint8_t datagram[UdpRun::kHead + UdpRun::kBody];
        for (int i = 0; i < run.count; ++i) {
            const int length = run.Assemble(i, datagram);
            r.datagrams.emplace_back(reinterpret_cast<const char*>(datagram), size_t(length));
        }
        ++r.runs;
        if (seen++ % 2 == 0) {
            run.taken = true;
            kept.emplace_back(run.bodies);
            keptBytes.emplace_back(reinterpret_cast<const char*>(run.bodies), run.capacity);
        }
    };
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (r.datagrams.size() < expected && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int n = batch.Read(
            fd,
            [&](const sockaddr_in&, const uint8_t* data, int length, int stored) {
                EXPECT_EQ(length, stored);
                r.datagrams.emplace_back(reinterpret_cast<const char*>(data), size_t(stored));
            },
            runs ? runSink : nullptr);
        if (n > 0) r.messages += n;
    }
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(std::memcmp(kept[i].get(), keptBytes[i].data(), keptBytes[i].size()) == 0) << "kept block " << i;
    return r;
}

// Runs of full packets with a short one ending each run, a lone header, the longest datagram a
// batch takes, and more than one batch's worth.
std::vector<std::string> WireDatagrams() {
    std::vector<size_t> sizes;
    for (int i = 0; i < 50; ++i) sizes.push_back(1413);  // longer than one segmented send holds
    sizes.push_back(700);
    for (int i = 0; i < 3; ++i) sizes.push_back(1413);
    sizes.push_back(13);
    sizes.push_back(1472);
    for (int i = 0; i < 40; ++i) sizes.push_back(1413);
    sizes.push_back(1412);
    sizes.push_back(1413);
    std::vector<std::string> out;
    for (size_t i = 0; i < sizes.size(); ++i) out.push_back(Datagram(sizes[i], int(i)));
    return out;
}

TEST(UdpBatch, SegmentedSendsArriveAsTheDatagramsAdded) {
    struct Mode {
        bool gso, gro;
    };
    const Mode modes[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    const std::vector<std::string> sent = WireDatagrams();
    for (const Mode& mode : modes) {
        SCOPED_TRACE(std::string("gso ") + (mode.gso ? "on" : "off") + ", gro " + (mode.gro ? "on" : "off"));
        SetUdpOffloadAllowed(mode.gso, mode.gro);
        const UdpOffload offload = GetUdpOffload();
        Socket sender, coalescing, plain;
        const bool groOn = EnableUdpGro(coalescing.fd);
        EXPECT_EQ(groOn, offload.gro);
        CUdpSendBatch batch;
        // Two receivers interleaved in runs: a run ends where the address changes. Copied and
        // held datagrams mix within one run; the second receiver gets only held ones.
        for (size_t i = 0; i < sent.size(); ++i) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(sent[i].data());
            if (i % 3 == 0) {
                batch.AddHeld(sender.fd, htonl(INADDR_LOOPBACK), coalescing.port, bytes, int(sent[i].size()));
            } else {
                batch.Add(sender.fd, htonl(INADDR_LOOPBACK), coalescing.port, bytes, int(sent[i].size()));
            }
            if (i % 20 == 19) batch.Flush();
        }
        for (const std::string& d : sent)
            batch.AddHeld(sender.fd, htonl(INADDR_LOOPBACK), plain.port, reinterpret_cast<const uint8_t*>(d.data()),
                          int(d.size()));
        batch.Flush();
        EXPECT_TRUE(batch.Empty());
        if (offload.gso) {
            EXPECT_LT(batch.Calls(), sent.size() / 4) << "segmented sends carry many datagrams each";
        }

        const Received a = ReadAll(coalescing.fd, groOn, sent.size());
        const Received b = ReadAll(plain.fd, false, sent.size());
        // The same once more, read as runs where they come as runs.
        for (const std::string& d : sent)
            batch.AddHeld(sender.fd, htonl(INADDR_LOOPBACK), coalescing.port, reinterpret_cast<const uint8_t*>(d.data()),
                          int(d.size()));
        batch.Flush();
        const Received c = ReadAll(coalescing.fd, groOn, sent.size(), true);
        ASSERT_EQ(c.datagrams.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(c.datagrams[i] == sent[i]) << "datagram " << i << " of the runs";
        if (groOn) {
            EXPECT_GT(c.runs, 0);
        } else {
            EXPECT_EQ(c.runs, 0);
        }
        ASSERT_EQ(a.datagrams.size(), sent.size());
        ASSERT_EQ(b.datagrams.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(a.datagrams[i].size(), sent[i].size()) << "datagram " << i;
            EXPECT_TRUE(a.datagrams[i] == sent[i]) << "datagram " << i;
            EXPECT_TRUE(b.datagrams[i] == sent[i]) << "datagram " << i;
        }
        // Over loopback a coalescing receiver takes a segmented send whole.
        if (offload.gso && groOn) {
            EXPECT_LT(a.messages, int(sent.size()) / 4);
        }
        EXPECT_EQ(b.messages, int(sent.size()));
    }
    SetUdpOffloadAllowed(true, true);
}

// A datagram longer than a plain reader's buffers is seen with its real length and only what fit.
TEST(UdpBatch, ADatagramLongerThanTheBuffersShowsItsLength) {
    Socket sender, receiver;
    const std::string big = Datagram(3000, 1), small = Datagram(20, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = receiver.port;
    ::sendto(sender.fd, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::sendto(sender.fd, small.data(), small.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    CUdpRecvBatch batch(false);
    std::vector<std::pair<int, int>> seen;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (seen.size() < 2 && Clock::now() < deadline) {
        pollfd p{receiver.fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        batch.Read(receiver.fd, [&](const sockaddr_in&, const uint8_t* data, int length, int stored) {
            seen.emplace_back(length, stored);
            EXPECT_EQ(0, std::memcmp(data, length == 3000 ? big.data() : small.data(), size_t(stored)));
        });
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 3000);
    EXPECT_LT(seen[0].second, 3000);
    EXPECT_EQ(seen[1], std::make_pair(20, 20));
}

}  // namespace
