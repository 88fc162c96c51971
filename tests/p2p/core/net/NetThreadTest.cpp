// Poll-thread placement, swap removal, restarts, poll failures, listen rebuilds, concurrent
// closes; the private-address test and the NAT type.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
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

bool eventually(const std::function<bool()>& done, int ms = 3000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class NetThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    }
    void TearDown() override {
        CNetworkInterface::Stop();
        CNetworkInterface::FreeInstance();
        CThread::SetPollFunc(nullptr);
        CTcpListenSock::SetPendingErrorProbe(nullptr);
        TammSetTickSource(nullptr);
        ::close(sender);
    }
    CThreadMgr* mgr() { return CThreadMgr::Instance(); }

    int udpListen() {
        int fd = CNetworkInterface::CreateUdpListenSock(0, false);
        EXPECT_NE(fd, -1);
        EXPECT_TRUE(CNetworkInterface::AddSock(fd));
        return fd;
    }
    void poke(int fd, const std::string& text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        a.sin_port = htons(mgr()->GetListenPort(fd));
        ::sendto(sender, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Ids of the sockets that delivered data or were reported closed, until `expected` are seen.
    std::multiset<int> drain(uint8_t kind, size_t expected, int ms = 3000) {
        std::multiset<int> ids;
        std::vector<uint8_t> buffer(kSockRecvSize);
        eventually(
            [&] {
                Fragment f;
                f.data = buffer.data();
                uint32_t capacity = static_cast<uint32_t>(buffer.size());
                while (CNetworkInterface::GetFragment(f, capacity)) {
                    if (f.kind == kind) ids.insert(f.key.id);
                    f.data = buffer.data();
                }
                return ids.size() >= expected;
            },
            ms);
        return ids;
    }

    int sender = -1;
};

TEST_F(NetThreadTest, TheSixtyFourthSocketGoesToTheNextThread) {
    std::vector<int> fds;
    for (int i = 0; i < kThreadMaxSocks + 1; ++i) {
        int fd = CNetworkInterface::CreateUdpSock(kLoopback, htons(9), false);
        ASSERT_NE(fd, -1);
        ASSERT_TRUE(CNetworkInterface::AddSock(fd));
        fds.push_back(fd);
    }
    EXPECT_EQ(mgr()->GetThreadCount(), 2);
    EXPECT_EQ(mgr()->GetThread(0)->GetSockCount(), kThreadMaxSocks);
    EXPECT_EQ(mgr()->FindThread(fds[62]), 0);
    EXPECT_EQ(mgr()->FindThread(fds[63]), 1);
    // A freed place on the first thread is used again before the second.
    ASSERT_TRUE(CNetworkInterface::CloseSock(fds[0]));
    ASSERT_TRUE(eventually([&] { return mgr()->GetThread(0)->GetSockCount() == kThreadMaxSocks - 1; }));
    int again = CNetworkInterface::CreateUdpSock(kLoopback, htons(9), false);
    ASSERT_TRUE(CNetworkInterface::AddSock(again));
    EXPECT_EQ(mgr()->FindThread(again), 0);
}

TEST_F(NetThreadTest, RemovalBySwapKeepsEverySocketServed) {
    std::vector<int> fds;
    for (int i = 0; i < 5; ++i) fds.push_back(udpListen());
    CThread* thread = mgr()->GetThread(0);
    ASSERT_EQ(thread->GetSockAt(2), fds[2]);
    const uint16_t removedPort = mgr()->GetListenPort(fds[2]);
    (void)removedPort;
    ASSERT_TRUE(CNetworkInterface::CloseSock(fds[2]));
    ASSERT_TRUE(eventually([&] { return thread->GetSockCount() == 4; }));
    EXPECT_EQ(thread->GetSockAt(2), fds[4]);  // the last socket took the freed place
    EXPECT_EQ(thread->GetSockAt(3), fds[3]);

    for (int i : {0, 1, 3, 4}) poke(fds[i], "x");
    std::multiset<int> ids = drain(FRAGMENT_DATA, 4);
    EXPECT_EQ(ids, (std::multiset<int>{fds[0], fds[1], fds[3], fds[4]}));
}

TEST_F(NetThreadTest, AThreadEndsWithItsLastSocketAndRestartsWithTheNext) {
    int first = udpListen();
    CThread* thread = mgr()->GetThread(0);
    EXPECT_TRUE(thread->IsRunning());
    ASSERT_TRUE(CNetworkInterface::CloseSock(first));
    ASSERT_TRUE(eventually([&] { return !thread->IsRunning(); }));
    int second = udpListen();
    EXPECT_EQ(mgr()->GetThread(0), thread);
    EXPECT_TRUE(thread->IsRunning());
    poke(second, "y");
    EXPECT_EQ(drain(FRAGMENT_DATA, 1), (std::multiset<int>{second}));
}

int failingPoll(pollfd*, nfds_t, int) {
    errno = ENOMEM;
    return -1;
}

TEST_F(NetThreadTest, APollFailureReportsEverySocketClosed) {
    CThread::SetPollFunc(&failingPoll);
    int a = CNetworkInterface::CreateUdpSock(kLoopback, htons(9), false);
    int b = CNetworkInterface::CreateUdpSock(kLoopback, htons(9), false);
    ASSERT_TRUE(CNetworkInterface::AddSock(a));
    ASSERT_TRUE(CNetworkInterface::AddSock(b));
    EXPECT_EQ(drain(FRAGMENT_CLOSED, 2), (std::multiset<int>{a, b}));
    CThread* thread = mgr()->GetThread(0);
    ASSERT_TRUE(eventually([&] { return !thread->IsRunning(); }));

    // Served again once polling works and a socket is added.
    CThread::SetPollFunc(nullptr);
    int c = udpListen();
    EXPECT_TRUE(thread->IsRunning());
    poke(c, "z");
    EXPECT_EQ(drain(FRAGMENT_DATA, 1), (std::multiset<int>{c}));
}

// Reports EBADF once for the chosen descriptor.
std::atomic<int> g_badListen{-1};
int badDescriptorProbe(int descriptor, int* error) {
    int expected = descriptor;
    *error = g_badListen.compare_exchange_strong(expected, -1) ? EBADF : 0;
    return 0;
}

TEST_F(NetThreadTest, AListenSocketWithAPendingBadDescriptorIsRebuiltOnItsPort) {
    TammUseManualTick(500000);
    int listen = CNetworkInterface::CreateTcpListenSock(0);
    ASSERT_TRUE(CNetworkInterface::AddListenSock(listen));
    const uint16_t port = mgr()->GetListenPort(listen);
    // Other sockets come and go on the same threads while the rebuild runs.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            int fd = CNetworkInterface::CreateUdpSock(kLoopback, htons(9), false);
            if (fd != -1 && CNetworkInterface::AddSock(fd)) CNetworkInterface::CloseSock(fd);
        }
    });
    g_badListen = listen;
    CTcpListenSock::SetPendingErrorProbe(&badDescriptorProbe);
    TammAdvanceManualTick(2500);
    ASSERT_TRUE(eventually([&] { return g_badListen.load() == -1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the rebuild follows the check
    stop = true;
    churn.join();

    // Someone listens on the same port again and accepts.
    int out = CNetworkInterface::CreateTcpSock(kLoopback, htons(port));
    ASSERT_TRUE(CNetworkInterface::AddSock(out));
    std::multiset<int> accepted = drain(FRAGMENT_ACCEPTED, 1);
    EXPECT_EQ(accepted.size(), 1u);
}

TEST_F(NetThreadTest, ClosingSocketsFromOtherThreadsWhileTheyReceive) {
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) fds.push_back(udpListen());
    std::vector<uint16_t> ports;
    for (int fd : fds) ports.push_back(mgr()->GetListenPort(fd));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) {
            for (uint16_t p : ports) {
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = kLoopback;
                a.sin_port = htons(p);
                ::sendto(sender, "d", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            }
        }
    });
    std::thread closer1([&] {
        for (size_t i = 0; i < fds.size(); i += 2) CNetworkInterface::CloseSock(fds[i]);
    });
    std::thread closer2([&] {
        for (size_t i = 1; i < fds.size(); i += 2) CNetworkInterface::CloseSock(fds[i]);
    });
    closer1.join();
    closer2.join();
    ASSERT_TRUE(eventually([&] { return mgr()->GetThreadCount() == 0 || mgr()->GetThread(0)->GetSockCount() == 0; }));
    stop = true;
    flood.join();
}

TEST(NetHelpers, IsPrivateIp) {
    const struct {
        const char* address;
        bool isPrivate;
    } cases[] = {
        {"172.16.0.1", true},   {"172.31.255.255", true}, {"172.15.0.1", false}, {"172.32.0.1", false},
        {"192.168.1.1", true},  {"192.169.0.1", false},   {"169.254.3.4", true}, {"169.253.0.1", false},
        {"10.200.0.1", true},   {"127.0.0.1", true},      {"0.1.2.3", true},     {"8.8.8.8", false},
        {"11.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPrivateIp(inet_addr(c.address)), c.isPrivate) << c.address;
}

TEST(NetHelpers, TheLocalAddressStaysWhenNoInterfaceQualifies) {
    const uint32_t saved = g_uLocalIp.load();
    g_uLocalIp = 0;
    EXPECT_EQ(StoreLocalIp("(null)"), 0u);  // none ever found
    EXPECT_EQ(StoreLocalIp("192.168.7.9"), inet_addr("192.168.7.9"));
    EXPECT_EQ(StoreLocalIp("(null)"), inet_addr("192.168.7.9"));
    EXPECT_EQ(StoreLocalIp(""), inet_addr("192.168.7.9"));
    EXPECT_EQ(StoreLocalIp("10.0.0.2"), inet_addr("10.0.0.2"));
    g_uLocalIp = saved;
}

struct ScriptedNatTest : INatTypeTest {
    int primary = 0, secondary = 0;
    std::vector<int> asked;
    int NatTest(int server) override {
        asked.push_back(server);
        return server == 0 ? primary : secondary;
    }
};

TEST(NetHelpers, NatTypeAsksTheSecondaryServerOnlyAfterBlockedOrUnknown) {
    const struct {
        int primary, secondary, type;
        size_t tests;
    } cases[] = {
        {3, 0, 3, 1}, {5, 0, 5, 1}, {6, 2, 2, 2}, {7, 7, 7, 2}, {-1, 4, 4, 2}, {6, -1, 7, 2}, {0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        ScriptedNatTest test;
        test.primary = c.primary;
        test.secondary = c.secondary;
        SetNatTypeTest(&test);
        EXPECT_EQ(GetNatType(), c.type) << c.primary << "/" << c.secondary;
        EXPECT_EQ(g_NATtype.load(), c.type);
        EXPECT_EQ(test.asked.size(), c.tests);
    }
    SetNatTypeTest(nullptr);
    EXPECT_EQ(GetNatType(), 7);  // no test available: unknown
}

}  // namespace
