// The local server's listening side: loopback only, the port search past busy ports, event 4
// and the play URL's port, re-creating the socket, and a second server for the 64th connection.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "ChannelTestSupport.h"
#include "HttpServerTestSupport.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/live/httpserver.h"
#include "p2p/core/base/tamm_string.h"

using namespace channeltest;
using httptest::Client;
using httptest::waitFor;

namespace {

// A listening socket on 127.0.0.1:port, or -1 when the port cannot be had.
int Occupy(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class HttpServerListen : public ChannelWorld {
protected:
    void SetUp() override {
        ChannelWorld::SetUp();
        channels = std::make_unique<CChannelMgr>();
        server = std::make_unique<CHttpServerMgr>(channels.get());
    }
    void TearDown() override {
        server.reset();
        channels.reset();
        for (int fd : occupied) close(fd);
        ChannelWorld::TearDown();
    }
    std::vector<int32_t> portEvents() {
        std::vector<int32_t> ports;
        for (auto& e : events.take())
            if (e.id == 4) ports.push_back(e.result);
        return ports;
    }
    // A 404 proves the server reads and answers on this connection.
    static bool answers(Client& c) {
        return c.get("/nxlive/0000000000000000000000000000000000000001") && c.readToClose() &&
               c.received().rfind("HTTP/1.1 404", 0) == 0;
    }

    std::unique_ptr<CChannelMgr> channels;
    std::unique_ptr<CHttpServerMgr> server;
    std::vector<int> occupied;
};

TEST_F(HttpServerListen, BindsLoopbackOnlyAndTellsItsPort) {
    server->SetPort(0);
    ASSERT_EQ(0, server->Init());
    uint16_t port = server->GetPort();
    ASSERT_NE(0, port);
    EXPECT_EQ(std::vector<int32_t>{port}, portEvents());
    EXPECT_EQ(port, ChannelLinks::LocalHttpPort());
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(port) + "/nxlive/" + HashToHex(hash), ChannelLinks::PlayUrl(hash));

    Client local(port);
    EXPECT_TRUE(answers(local));
    // Another address of this host reaches nothing: the socket is not on the wildcard address.
    Client elsewhere(port, 0, INADDR_LOOPBACK + 1);
    EXPECT_FALSE(elsewhere.ok());
}

TEST_F(HttpServerListen, ABusyPortMovesTo10000AndUpwardWrappingFrom65535) {
    // A busy start port below 10000.
    uint16_t start = 0;
    for (uint16_t p = 9990; p > 9000 && !start; --p) {
        int fd = Occupy(p);
        if (fd >= 0) {
            occupied.push_back(fd);
            start = p;
        }
    }
    ASSERT_NE(0, start);
    server->SetPort(start);
    ASSERT_EQ(0, server->Init());
    EXPECT_GE(server->GetPort(), 10000);
    EXPECT_EQ(std::vector<int32_t>{server->GetPort()}, portEvents());
    Client a(server->GetPort());
    EXPECT_TRUE(answers(a));
    server->stop();

    // 65535 busy: the search wraps to 10000 and upward.
    int top = Occupy(65535);
    if (top < 0) GTEST_SKIP() << "port 65535 is taken on this host";
    occupied.push_back(top);
    server->SetPort(65535);
    ASSERT_EQ(0, server->Init());
    EXPECT_GE(server->GetPort(), 10000);
    EXPECT_LT(server->GetPort(), 65535);
    Client b(server->GetPort());
    EXPECT_TRUE(answers(b));
}

TEST_F(HttpServerListen, TheListeningSocketIsCreatedAgainOnRequest) {
    server->SetPort(0);
    ASSERT_EQ(0, server->Init());
    uint16_t port = server->GetPort();
    portEvents();
    Client idle(port);  // a connection made before stays
    ASSERT_TRUE(idle.ok());

    // A sound socket survives an ordinary check.
    EXPECT_TRUE(server->CheckListenSock(false));
    Client probe(port);
    EXPECT_TRUE(answers(probe));
    EXPECT_TRUE(portEvents().empty());

    // Forced: closed and bound again (the port is free again, so the same one), event 4 again.
    EXPECT_TRUE(server->CheckListenSock(true));
    std::vector<int32_t> seen;
    EXPECT_TRUE(waitFor([&] {
        for (int32_t p : portEvents()) seen.push_back(p);
        return !seen.empty();
    }));
    EXPECT_EQ(std::vector<int32_t>{port}, seen);
    Client after(port);
    EXPECT_TRUE(answers(after));
    EXPECT_TRUE(answers(idle));

    // Stop and start again.
    server->stop();
    EXPECT_FALSE(server->CheckListenSock(false));
    server->SetPort(port);
    ASSERT_EQ(0, server->Init());
    Client again(server->GetPort());
    EXPECT_TRUE(answers(again));
}

TEST_F(HttpServerListen, The64thConnectionGoesToASecondServer) {
    server->SetPort(0);
    ASSERT_EQ(0, server->Init());
    uint16_t port = server->GetPort();
    std::vector<std::unique_ptr<Client>> players;
    for (int i = 0; i < 63; ++i) {
        players.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(players.back()->ok()) << i;
    }
    ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 63; }));
    EXPECT_EQ(1, server->ServerCount());

    Client extra(port);
    ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 64; }));
    EXPECT_EQ(2, server->ServerCount());
    EXPECT_TRUE(answers(extra));  // served by the second server's thread
    EXPECT_TRUE(answers(*players.front()));
}

TEST_F(HttpServerListen, ServersStartingTogetherOnOnePortEachGetOne) {
    // Sockets may all bind one port until one of them listens; the others then fail to
    // listen, which once failed the engine's start ("the local HTTP server failed") when two
    // engines on one host drew the same random port.
    constexpr int kServers = 5;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        int probe = Occupy(0);
        ASSERT_GE(probe, 0);
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length);
        close(probe);
        std::vector<std::unique_ptr<CHttpServerMgr>> servers;
        for (int i = 0; i < kServers; ++i) {
            servers.push_back(std::make_unique<CHttpServerMgr>(channels.get()));
            servers.back()->SetPort(ntohs(addr.sin_port));
        }
        std::atomic<int> ready{0};
        std::vector<int> results(kServers, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kServers; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kServers) std::this_thread::yield();
                results[size_t(i)] = servers[size_t(i)]->Init();
            });
        for (auto& t : threads) t.join();
        std::set<uint16_t> ports;
        for (int i = 0; i < kServers; ++i) {
            EXPECT_EQ(0, results[size_t(i)]) << i;
            ports.insert(servers[size_t(i)]->GetPort());
        }
        EXPECT_EQ(size_t(kServers), ports.size());
        if (HasFailure()) break;
    }
    events.take();
}

TEST_F(HttpServerListen, AConnectionWithoutAWholeHeadIsClosedAfterFiveSeconds) {
    server->SetPort(0);
    ASSERT_EQ(0, server->Init());
    uint16_t port = server->GetPort();
    Client silent(port);
    Client partial(port);
    ASSERT_TRUE(partial.send("GET /nxlive/0000"));  // a head that never ends
    ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 2; }));
    TammAdvanceManualTick(CHttpServer::kHeadTimeoutMs);
    EXPECT_EQ(0u, silent.readFor(150));
    EXPECT_FALSE(silent.closed());
    TammAdvanceManualTick(1);
    EXPECT_TRUE(silent.readToClose());
    EXPECT_TRUE(partial.readToClose());
    EXPECT_TRUE(waitFor([&] { return server->ConnectionCount() == 0; }));
    // A player asks at once and is served as before.
    Client player(port);
    EXPECT_TRUE(answers(player));
}

TEST_F(HttpServerListen, IdleConnectionsPastTheBoundCloseOldestFirstSoThePlayerGetsIn) {
    server->SetPort(0);
    ASSERT_EQ(0, server->Init());
    uint16_t port = server->GetPort();
    const size_t extra = 20, total = CHttpServerMgr::kMaxIdleConnections + extra;
    std::vector<std::unique_ptr<Client>> idle;
    for (size_t i = 0; i < total; ++i) {
        idle.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(idle.back()->ok()) << i;
    }
    for (size_t i = 0; i < extra; ++i) EXPECT_TRUE(idle[i]->readToClose()) << i;
    ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == int(CHttpServerMgr::kMaxIdleConnections); }));
    EXPECT_EQ(0u, idle[extra]->readFor(50));
    EXPECT_FALSE(idle[extra]->closed());
    // The player's connection makes room by closing the oldest idle one.
    Client player(port);
    EXPECT_TRUE(answers(player));
    EXPECT_TRUE(idle[extra]->readToClose());
    EXPECT_FALSE(idle[extra + 1]->closed());
}

}  // namespace
