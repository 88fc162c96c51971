// Whole transfers between two reliable-UDP endpoints of this process over loopback: through a
// relay that loses, repeats and reorders datagrams, across the 2^32 wrap of the stream offsets,
// and many connections at once from many threads (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/base/thread.h"
#include "p2p/core/net/ConnectMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/net/UdpBatch.h"
#include "p2p/core/net/TudpTestKit.h"
#include "tests/support/UdpRelay.h"

namespace {

using namespace tudptest;
using Clock = std::chrono::steady_clock;

std::string Pattern(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    std::mt19937 r(seed);
    for (size_t i = 0; i < size; i += 4) {
        uint32_t v = r();
        for (size_t k = 0; k < 4 && i + k < size; ++k) s[i + k] = char(v >> (8 * k));
    }
    return s;
}

// Everything the reliable-UDP queue hands out, per connection, checked for order as it comes:
// an opening fragment first, data only while open, nothing after closed.
class Collector {
public:
    struct Stream {
        std::string data;
        bool opened = false;
        bool closed = false;
        int opens = 0;
        std::string faults;
    };
    // `pauseUs` after each fragment makes a slow consumer.
    explicit Collector(int pauseUs = 0) : m_pauseUs(pauseUs), m_thread([this] { run(); }) {}
    ~Collector() {
        m_stop = true;
        m_thread.join();
    }
    Stream get(const KEY& key) {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_streams[key];
    }
    size_t size(const KEY& key) {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_streams[key].data.size();
    }
    bool waitFor(const std::function<bool()>& done, int ms) {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

private:
    void run() {
        std::vector<uint8_t> buffer(1 << 16);
        CTudpInterface* tudp = CTudpInterface::Instance();
        while (!m_stop) {
            Fragment f;
            f.data = buffer.data();
            uint32_t capacity = uint32_t(buffer.size());
            if (!tudp->GetFragment(f, capacity)) {
                if (capacity > buffer.size()) {
                    buffer.resize(capacity);
                    continue;
                }
                CFragmentPool::TudpInstance()->Wait(20);
                continue;
            }
            if (m_pauseUs) std::this_thread::sleep_for(std::chrono::microseconds(m_pauseUs));
            std::lock_guard<std::mutex> g(m_mutex);
            Stream& s = m_streams[f.key];
            switch (f.kind) {
                case FRAGMENT_CONNECTED:
                case FRAGMENT_ACCEPTED:
                    if (s.opened && !s.closed) s.faults += "open twice;";
                    s.opened = true;
                    s.closed = false;
                    ++s.opens;
                    break;
                case FRAGMENT_DATA:
                    if (!s.opened || s.closed) s.faults += "data outside the connection;";
                    s.data.append(reinterpret_cast<char*>(buffer.data()), f.length);
                    break;
                case FRAGMENT_CLOSED:
                    if (s.closed) s.faults += "closed twice;";
                    s.closed = true;
                    break;
            }
        }
    }
    std::mutex m_mutex;
    std::map<KEY, Stream> m_streams;
    std::atomic<bool> m_stop{false};
    int m_pauseUs;
    std::thread m_thread;
};

class TudpTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        TammSetTickSource(nullptr);
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        tudp = CTudpInterface::Instance();
        collector = std::make_unique<Collector>();
    }
    void TearDown() override {
        CNetworkInterface::Stop();
        collector.reset();
        CNetworkInterface::FreeInstance();
        CConnection::SetStartOffset(1);
    }
    int endpoint(uint16_t* port) {
        int fd = CNetworkInterface::CreateUdpListenSock(0, true);
        EXPECT_NE(fd, -1);
        EXPECT_TRUE(CNetworkInterface::AddListenSock(fd));
        *port = CThreadMgr::Instance()->GetListenPort(fd);
        return fd;
    }
    // Sends like an application: chunks while the window's backlog is short.
    bool sendAll(const KEY& key, const std::string& bytes, int ms) {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (size_t at = 0; at < bytes.size();) {
            if (Clock::now() > deadline) return false;
            int pending = static_cast<CConnectMgr*>(tudp)->GetPendingPackets(key);
            if (pending < 0) return false;
            if (pending > 2048) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            int n = int(std::min<size_t>(64 * 1024, bytes.size() - at));
            if (tudp->Send(key, reinterpret_cast<const uint8_t*>(bytes.data() + at), n) != n) return false;
            at += size_t(n);
        }
        return true;
    }
    // A connects to B through the relay; returns the two keys once both ends report.
    void openThroughRelay(testsupport::UdpRelay& relay, int fdA, int fdB, KEY* a, KEY* b) {
        *a = KEY(kLoopback, htons(relay.frontPort()), fdA);
        *b = KEY(kLoopback, htons(relay.backPort()), fdB);
        ASSERT_TRUE(tudp->Connect(*a));
        ASSERT_TRUE(collector->waitFor([&] { return collector->get(*a).opened && collector->get(*b).opened; }, 20000));
    }

    CTudpInterface* tudp = nullptr;
    std::unique_ptr<Collector> collector;
};

TEST_F(TudpTransferTest, SixteenMiBThroughALossyRelayArriveByteExact) {
    uint16_t portA, portB;
    int fdA = endpoint(&portA), fdB = endpoint(&portB);
    testsupport::UdpRelay relay(portB, {0.05, 0.01, 0.02, 7});
    ASSERT_TRUE(relay.start());
    KEY a, b;
    openThroughRelay(relay, fdA, fdB, &a, &b);

    const std::string forth = Pattern(16 << 20, 1), back = Pattern(256 << 10, 2);
    std::thread reverse([&] { EXPECT_TRUE(sendAll(b, back, 60000)); });
    const bool sent = sendAll(a, forth, 60000);
    reverse.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(collector->waitFor([&] { return collector->size(b) >= forth.size() && collector->size(a) >= back.size(); },
                                   60000))
        << collector->size(b) << " of " << forth.size();
    Collector::Stream atB = collector->get(b), atA = collector->get(a);
    EXPECT_TRUE(atB.data == forth);
    EXPECT_TRUE(atA.data == back);
    EXPECT_EQ(atB.faults + atA.faults, "");
    EXPECT_EQ(atB.opens, 1);
    testsupport::UdpRelay::Counts c = relay.counts();
    EXPECT_GT(c.dropped, 0u);
    EXPECT_GT(c.duplicated, 0u);
    EXPECT_GT(c.reordered, 0u);
}

// A consumer slower than the sender fills the queue: what it refuses stays with the connection
// (unacknowledged), the sender waits and resends, and nothing is lost.
TEST_F(TudpTransferTest, AFullQueueHoldsTheSenderBackWithoutLosingBytes) {
    collector = std::make_unique<Collector>(300);
    CFragmentPool::TudpInstance()->SetMaxBytes(256 << 10);
    uint16_t portA, portB;
    int fdA = endpoint(&portA), fdB = endpoint(&portB);
    const KEY a(kLoopback, htons(portB), fdA), b(kLoopback, htons(portA), fdB);
    ASSERT_TRUE(tudp->Connect(a));
    ASSERT_TRUE(collector->waitFor([&] { return collector->get(b).opened; }, 5000));
    const std::string bytes = Pattern(4 << 20, 5);
    ASSERT_TRUE(sendAll(a, bytes, 60000));
    ASSERT_TRUE(collector->waitFor([&] { return collector->size(b) >= bytes.size(); }, 60000));
    EXPECT_TRUE(collector->get(b).data == bytes);
    EXPECT_EQ(collector->get(b).faults, "");
}

TEST_F(TudpTransferTest, OffsetsThatWrapPast2To32KeepTheStream) {
    const uint32_t start = 0xFFFFFFFFu - (3u << 20);
    CConnection::SetStartOffset(start);
    uint16_t portA, portB;
    int fdA = endpoint(&portA), fdB = endpoint(&portB);
    testsupport::UdpRelay relay(portB, {0.02, 0.01, 0.02, 11});
    ASSERT_TRUE(relay.start());
    KEY a, b;
    openThroughRelay(relay, fdA, fdB, &a, &b);
    const std::string bytes = Pattern(8 << 20, 3);
    ASSERT_TRUE(sendAll(a, bytes, 60000));
    ASSERT_TRUE(collector->waitFor([&] { return collector->size(b) >= bytes.size(); }, 60000));
    EXPECT_TRUE(collector->get(b).data == bytes);
    AutoPtr<CConnection> sender;
    ASSERT_TRUE(static_cast<CConnectMgr*>(tudp)->FindConnection(a, sender));
    EXPECT_EQ(sender->GetSendOffset(), start + uint32_t(bytes.size()));
    EXPECT_LT(sender->GetSendOffset(), start);  // it wrapped
}

// Many connections between four endpoints, each with two sending threads on each side and some
// closed half-way: every connection's fragments stay in order, and what two threads send on one
// connection arrives as whole sends, never interleaved inside one.
TEST_F(TudpTransferTest, FragmentsOfManyConnectionsStayInOrder) {
    uint16_t ports[4];
    int fds[4];
    for (int i = 0; i < 4; ++i) fds[i] = endpoint(&ports[i]);
    const int pairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
    struct Link {
        KEY out, in;
    };
    std::vector<Link> links;
    for (auto& p : pairs) {
        Link l{KEY(kLoopback, htons(ports[p[1]]), fds[p[0]]), KEY(kLoopback, htons(ports[p[0]]), fds[p[1]])};
        ASSERT_TRUE(tudp->Connect(l.out));
        links.push_back(l);
    }
    for (auto& l : links)
        ASSERT_TRUE(collector->waitFor([&] { return collector->get(l.out).opened && collector->get(l.in).opened; }, 10000));

    constexpr int kMessages = 40, kSize = 3000;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < links.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
            for (char mark : {'a', 'b'}) {
                threads.emplace_back([&, i, side, mark] {
                    const KEY key = side ? links[i].in : links[i].out;
                    const std::string message(kSize, char(mark + side * 2));
                    for (int m = 0; m < kMessages; ++m) {
                        if (tudp->Send(key, reinterpret_cast<const uint8_t*>(message.data()), kSize) != kSize) return;
                        if (i == 5 && side == 0 && mark == 'a' && m == kMessages / 2) tudp->Close(key);
                    }
                });
            }
        }
    }
    for (auto& t : threads) t.join();
    const size_t full = size_t(2 * kMessages * kSize);
    for (size_t i = 0; i + 1 < links.size(); ++i) {
        ASSERT_TRUE(collector->waitFor(
            [&] { return collector->size(links[i].in) >= full && collector->size(links[i].out) >= full; }, 30000))
            << "link " << i;
    }
    // The closed one: its peer hears the close (the RST), nothing comes after it.
    ASSERT_TRUE(collector->waitFor([&] { return collector->get(links[5].in).closed; }, 5000));
    for (size_t i = 0; i < links.size(); ++i) {
        for (const KEY& key : {links[i].out, links[i].in}) {
            Collector::Stream s = collector->get(key);
            EXPECT_EQ(s.faults, "") << "link " << i;
            EXPECT_EQ(s.opens, 1);
            // A close cuts the stream, possibly inside a send.
            if (i == 5) s.data.resize(s.data.size() - s.data.size() % kSize);
            ASSERT_EQ(s.data.size() % kSize, 0u);
            for (size_t at = 0; at < s.data.size(); at += kSize)
                ASSERT_GE(s.data.find_first_not_of(s.data[at], at), at + kSize) << "link " << i << " at " << at;
        }
    }
    EXPECT_FALSE(collector->get(links[5].out).closed);  // the side that closed hears nothing of it
}

}  // namespace

// Direct transfers with every offload the kernel offers, with segmented sends into a receiver
// that does not coalesce (an older peer), and with plain batches only: the same bytes arrive.
TEST_F(TudpTransferTest, EveryOffloadModeCarriesTheSameBytes) {
    struct Mode {
        bool gso, gro;
    };
    const Mode modes[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    const std::string forth = Pattern(4 << 20, 3), back = Pattern(300 << 10, 4);
    for (const Mode& mode : modes) {
        SCOPED_TRACE(std::string("gso ") + (mode.gso ? "on" : "off") + ", gro " + (mode.gro ? "on" : "off"));
        SetUdpOffloadAllowed(mode.gso, mode.gro);
        uint16_t portA, portB;
        int fdA = endpoint(&portA), fdB = endpoint(&portB);
        const KEY a(kLoopback, htons(portB), fdA), b(kLoopback, htons(portA), fdB);
        ASSERT_TRUE(tudp->Connect(a));
        ASSERT_TRUE(collector->waitFor([&] { return collector->get(a).opened && collector->get(b).opened; }, 20000));
        std::thread reverse([&] { EXPECT_TRUE(sendAll(b, back, 60000)); });
        const bool sent = sendAll(a, forth, 60000);
        reverse.join();
        ASSERT_TRUE(sent);
        ASSERT_TRUE(collector->waitFor(
            [&] { return collector->size(b) >= forth.size() && collector->size(a) >= back.size(); }, 60000))
            << collector->size(b) << " of " << forth.size();
        EXPECT_TRUE(collector->get(b).data == forth);
        EXPECT_TRUE(collector->get(a).data == back);
        EXPECT_EQ(collector->get(a).faults + collector->get(b).faults, "");
        tudp->Close(a);
        tudp->Close(b);
    }
    SetUdpOffloadAllowed(true, true);
}
