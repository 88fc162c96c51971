#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/net/LanSearch.h"

namespace {

HASH hashOf(uint8_t b) {
    HASH h;
    std::memset(h.data, b, sizeof h.data);
    return h;
}

// One engine as LAN search sees it: its own id, listen port and held hashes, and the peers it
// was given.
struct Engine {
    struct Added {
        HASH hash;
        std::string tail;
        uint32_t ip;
        uint16_t port;
        int versionClass;
        bool live;
    };
    std::string id;
    uint16_t listenPort;
    uint32_t deviceIp = htonl(INADDR_LOOPBACK);  // the interface address GetLocalIp would give
    std::set<HASH> tasks, channels;
    std::mutex lock;
    std::vector<Added> added;
    std::unique_ptr<CLanSearch> lan;

    Engine(const std::string& peerId, uint16_t port) : id(peerId), listenPort(port) {
        LanSearchHooks h;
        h.hasTask = [this](const HASH& x) { return tasks.count(x) > 0; };
        h.hasChannel = [this](const HASH& x) { return channels.count(x) > 0; };
        h.peerId = [this](uint8_t out[20]) { std::memcpy(out, id.data(), 20); };
        h.localIp = [this] { return deviceIp; };
        h.listenPort = [this] { return listenPort; };
        h.addTaskPeer = [this](const HASH& x, const uint8_t tail[12], uint32_t ip, uint16_t port, int, int vc, int) {
            std::lock_guard<std::mutex> g(lock);
            added.push_back({x, std::string(reinterpret_cast<const char*>(tail), 12), ip, port, vc, false});
        };
        h.addLivePeer = [this](const HASH& x, const uint8_t tail[12], uint32_t ip, uint16_t port, int, int vc) {
            std::lock_guard<std::mutex> g(lock);
            added.push_back({x, std::string(reinterpret_cast<const char*>(tail), 12), ip, port, vc, true});
        };
        lan = std::make_unique<CLanSearch>(h);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return added.size();
    }
};

class LanSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CEngineSettings::Get();
        CEngineSettings s = saved_;
        // The group on loopback, heard by this host itself: three engines of one device, whose
        // peer listeners bind loopback as in the demo.
        TammUseManualTick(5000000);
        s.peerListenIp = htonl(INADDR_LOOPBACK);
        s.lanSearchInterface = htonl(INADDR_LOOPBACK);
        s.lanSearchLoopback = true;
        s.lanSearchPort = freeUdpPort();
        CEngineSettings::Set(s);
        a_ = std::make_unique<Engine>("TAMM0121AAAAAAAAAAAA", 1111);
        b_ = std::make_unique<Engine>("TAMM0057BBBBBBBBBBBB", 2222);
        c_ = std::make_unique<Engine>("TAMM0121CCCCCCCCCCCC", 3333);
        for (Engine* e : {a_.get(), b_.get(), c_.get()})
            if (!e->lan->Open()) GTEST_SKIP() << "loopback multicast unavailable: the group cannot be joined on lo";
        // Runs over loopback multicast; without it this test is skipped and says so.
        probeMulticast();
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        c_.reset();
        CEngineSettings::Set(saved_);
        TammSetTickSource(nullptr);
    }
    static uint16_t freeUdpPort() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return ntohs(a.sin_port);
    }
    void probeMulticast() {
        const HASH probe = hashOf(0xEE);
        a_->channels.insert(probe);
        c_->channels.insert(probe);
        c_->lan->SearchHash(probe);
        if (!pump([&] { return c_->count() == 1; }, 2000))
            GTEST_SKIP() << "loopback multicast unavailable: a search on lo reached no other engine";
        a_->channels.clear();
        c_->channels.clear();
        c_->added.clear();
        std::printf("LAN search runs over loopback multicast\n");
    }
    // Drives every engine's timer until `done` or the deadline.
    bool pump(const std::function<bool()>& done, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            for (Engine* e : {a_.get(), b_.get(), c_.get()}) e->lan->HandleOne();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Bytes waiting in the receive queue of this process's UDP socket on `port`.
    static long pendingBytes(uint16_t port) {
        std::FILE* udp = std::fopen("/proc/self/net/udp", "r");
        if (!udp) return 0;
        char line[512];
        long pending = 0;
        while (std::fgets(line, sizeof line, udp)) {
            unsigned localPort = 0;
            unsigned long tx = 0, rx = 0;
            if (std::sscanf(line, " %*d: %*8[0-9A-F]:%x %*s %*x %lx:%lx", &localPort, &tx, &rx) == 3 && localPort == port)
                pending += long(rx);
        }
        std::fclose(udp);
        return pending;
    }
    // Lets `e` handle every datagram its search socket holds.
    static void drain(Engine& e) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pendingBytes(e.lan->SearchPort()) > 0 && std::chrono::steady_clock::now() < end) e.lan->HandleOne();
    }
    // A datagram from a socket of the test's own (bound to 127.0.0.1 by the kernel's choice).
    static void sendRaw(const std::string& bytes, uint16_t port, int fd = -1, uint32_t toIp = htonl(INADDR_LOOPBACK)) {
        const bool own = fd < 0;
        if (own) fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = toIp;
        to.sin_port = htons(port);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (own) close(fd);
    }

    CEngineSettings saved_;
    std::unique_ptr<Engine> a_, b_, c_;
};

}  // namespace

TEST_F(LanSearchTest, EachHolderAnswersOnceWithTheAddressAndPortOfItsAnswer) {
    const HASH h = hashOf(0x11);
    a_->channels.insert(h);
    a_->tasks.insert(h);  // held twice, answered once
    b_->tasks.insert(h);
    c_->tasks.insert(h);
    // The search as other engines speak it: nothing added to it.
    ASSERT_EQ(c_->lan->SearchHash(h), 83);
    ASSERT_TRUE(pump([&] { return c_->count() == 2; }));
    pump([] { return false; }, 300);
    ASSERT_EQ(c_->count(), 2u);
    std::map<uint16_t, Engine::Added> byPort;
    for (const auto& x : c_->added) byPort[ntohs(x.port)] = x;
    ASSERT_EQ(byPort.count(1111), 1u);
    ASSERT_EQ(byPort.count(2222), 1u);
    EXPECT_EQ(byPort[1111].tail, "AAAAAAAAAAAA");
    EXPECT_EQ(byPort[1111].ip, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(byPort[1111].versionClass, 3);  // 121, not a scrambled version
    EXPECT_EQ(byPort[2222].versionClass, 2);  // version 57
    EXPECT_FALSE(byPort[1111].live);
    // Nobody added itself from its own search heard back.
    EXPECT_EQ(a_->count(), 0u);
    EXPECT_EQ(b_->count(), 0u);
}

TEST_F(LanSearchTest, TwoChannelHoldersAddEachOtherAsLivePeers) {
    const HASH h = hashOf(0x22);
    a_->channels.insert(h);
    b_->channels.insert(h);
    a_->lan->SearchHash(h);
    b_->lan->SearchHash(h);
    ASSERT_TRUE(pump([&] { return a_->count() == 1 && b_->count() == 1; }));
    EXPECT_TRUE(a_->added[0].live);
    EXPECT_EQ(a_->added[0].versionClass, 3);
    EXPECT_EQ(ntohs(a_->added[0].port), 2222);
    EXPECT_EQ(ntohs(b_->added[0].port), 1111);
}

TEST_F(LanSearchTest, AnswersNotAskedForRepeatedOrBeyondTheBoundsAreDropped) {
    const HASH asked = hashOf(0x33), notAsked = hashOf(0x44);
    c_->tasks.insert(asked);
    c_->tasks.insert(notAsked);
    const uint16_t port = c_->lan->SearchPort();
    uint8_t id[20];
    std::memcpy(id, "TAMM0121XXXXXXXXXXXX", 20);
    sendRaw(lan::BuildAnswer(notAsked, id, htonl(INADDR_LOOPBACK), 9000), port);
    drain(*c_);
    EXPECT_EQ(c_->count(), 0u);

    // One peer answering again and again is added once, even across searches.
    c_->lan->SearchHash(asked);
    for (int i = 0; i < 3; ++i) sendRaw(lan::BuildAnswer(asked, id, htonl(INADDR_LOOPBACK), 9000), port);
    drain(*c_);
    TammAdvanceManualTick(1000);
    c_->lan->SearchHash(asked);
    sendRaw(lan::BuildAnswer(asked, id, htonl(INADDR_LOOPBACK), 9000), port);
    drain(*c_);
    EXPECT_EQ(c_->count(), 1u);

    // Many peers: so many a second, and so many for one search.
    c_->added.clear();
    TammAdvanceManualTick(1000);
    c_->lan->SearchHash(asked);
    for (int second = 0; second < 4; ++second) {
        for (int i = 0; i < 3 * CLanSearch::kConnectsPerSecond; ++i) {
            id[18] = uint8_t('A' + second);
            id[19] = uint8_t('A' + i);
            sendRaw(lan::BuildAnswer(asked, id, htonl(INADDR_LOOPBACK), uint16_t(9100 + i)), port);
        }
        drain(*c_);
        EXPECT_EQ(c_->count(), std::min<size_t>(CLanSearch::kMaxPeersPerSearch,
                                                size_t((second + 1) * CLanSearch::kConnectsPerSecond)));
        TammAdvanceManualTick(1000);
    }
}

TEST_F(LanSearchTest, AnAnswerNamingAnAddressOtherThanItsSourceLeadsNowhere) {
    const HASH h = hashOf(0x66);
    c_->channels.insert(h);
    c_->lan->SearchHash(h);
    uint8_t id[20];
    std::memcpy(id, "TAMM0121FORGEDFORGED", 20);
    // From 127.0.0.1, naming another host and another loopback address, or none.
    for (const char* named : {"192.0.2.99", "127.0.0.2", "0.0.0.0"}) {
        sendRaw(lan::BuildAnswer(h, id, inet_addr(named), 4444), c_->lan->SearchPort());
        id[19]++;
    }
    const std::string noIp = "HTTP/1.1 200 OK\r\nHASH:" + HashToHex(h) + "\r\nID:TAMM0121NOIPNOIPNOIP\r\nPORT:4444\r\n\r\n";
    sendRaw(noIp, c_->lan->SearchPort());
    pump([] { return false; }, 400);
    EXPECT_EQ(c_->count(), 0u);
    sendRaw(lan::BuildAnswer(h, id, htonl(INADDR_LOOPBACK), 4444), c_->lan->SearchPort());
    ASSERT_TRUE(pump([&] { return c_->count() == 1; }));
    EXPECT_EQ(c_->added[0].ip, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(c_->added[0].port), 4444);
}

// The search other engines send (83 bytes) is answered with the bytes they expect, naming the
// address the peer listener binds (not the device's interface address); a source gets a burst
// of answers, then one a second.
TEST_F(LanSearchTest, ThePlainSearchIsAnsweredExactlyWithTheListenersAddressWithinABudget) {
    const HASH h = hashOf(0x55);
    a_->channels.insert(h);
    a_->deviceIp = inet_addr("192.0.2.2");
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local));
    in_addr lo{};
    lo.s_addr = htonl(INADDR_LOOPBACK);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
    const std::string search = "REZADIRAZE-LAN-SEARCH * HTTP/1.1\r\nHASH:" + HashToHex(h) + "\r\n\r\n";
    ASSERT_EQ(search.size(), 83u);
    EXPECT_EQ(lan::BuildSearch(h), search);
    auto ask = [&](uint32_t to) {
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_port = htons(CEngineSettings::Get().lanSearchPort);
        dest.sin_addr.s_addr = to;
        sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
        pump([] { return false; }, 150);
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    };
    const uint32_t group = inet_addr(CEngineSettings::Get().lanSearchGroup.c_str());
    EXPECT_EQ(ask(group), "HTTP/1.1 200 OK\r\nHASH:" + HashToHex(h) +
                              "\r\nID:TAMM0121AAAAAAAAAAAA\r\nIP:127.0.0.1\r\nPORT:1111\r\n\r\n");
    // Sent to an address of the host instead of the group, the search reaches no engine.
    EXPECT_EQ(ask(htonl(INADDR_LOOPBACK)), "");
    int answered = 1;
    for (int i = 0; i < 2 * CLanSearch::kAnswerBurstPerSource; ++i) answered += ask(group).empty() ? 0 : 1;
    EXPECT_EQ(answered, CLanSearch::kAnswerBurstPerSource);
    TammAdvanceManualTick(1000);
    EXPECT_NE(ask(group), "");
    EXPECT_EQ(ask(group), "");
    close(fd);
}

// Bound like the peer listener: no socket of LAN search takes every interface.
TEST_F(LanSearchTest, SocketsAreBoundToTheListenersInterface) {
    std::FILE* udp = std::fopen("/proc/self/net/udp", "r");
    ASSERT_NE(udp, nullptr);
    char line[512];
    std::map<std::string, int> groupPort, searchPort;
    char want[16], wantSearch[16];
    std::snprintf(want, sizeof want, ":%04X", unsigned(CEngineSettings::Get().lanSearchPort));
    std::snprintf(wantSearch, sizeof wantSearch, ":%04X", unsigned(c_->lan->SearchPort()));
    while (std::fgets(line, sizeof line, udp)) {
        char local[64] = {};
        if (std::sscanf(line, " %*d: %63s", local) != 1) continue;
        const std::string address(local);
        if (address.size() < 13) continue;
        if (address.substr(8) == want) groupPort[address.substr(0, 8)]++;
        if (address.substr(8) == wantSearch) searchPort[address.substr(0, 8)]++;
    }
    std::fclose(udp);
    // The group (229.255.255.250 as the kernel prints it) for the three group sockets, and
    // 127.0.0.1 for the search socket.
    EXPECT_EQ(groupPort, (std::map<std::string, int>{{"FAFFFFE5", 3}}));
    EXPECT_EQ(searchPort, (std::map<std::string, int>{{"0100007F", 1}}));
}

// With a LAN interface set (here a second loopback address, the peer listener on 127.0.0.1), an
// engine's search socket takes that address: it searches from it, answers from it naming it, and
// the others add it there.
TEST_F(LanSearchTest, AnEngineOnAGivenInterfaceSearchesAndAnswersFromThatAddress) {
    const uint32_t second = inet_addr("127.0.0.2");
    CEngineSettings s = CEngineSettings::Get();
    s.lanInterface = second;
    CEngineSettings::Set(s);
    Engine d("TAMM0121DDDDDDDDDDDD", 4444);
    const bool opened = d.lan->Open();
    s.lanInterface = 0;
    CEngineSettings::Set(s);
    ASSERT_TRUE(opened) << "the group could not be joined on 127.0.0.2";
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    bool found = false;
    for (int fd = 3; fd < 1024 && !found; ++fd) {
        len = sizeof bound;
        found = getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0 && bound.sin_family == AF_INET &&
                ntohs(bound.sin_port) == d.lan->SearchPort();
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(bound.sin_addr.s_addr, second);

    const HASH h = hashOf(0x66);
    for (Engine* e : {a_.get(), c_.get(), &d}) e->channels.insert(h);
    auto pumpAll = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done() && std::chrono::steady_clock::now() < end) {
            for (Engine* e : {a_.get(), b_.get(), c_.get(), &d}) e->lan->HandleOne();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    c_->lan->SearchHash(h);
    ASSERT_TRUE(pumpAll([&] { return c_->count() == 2; }));
    std::map<uint16_t, uint32_t> ipByPort;
    for (const auto& x : c_->added) ipByPort[ntohs(x.port)] = x.ip;
    EXPECT_EQ(ipByPort, (std::map<uint16_t, uint32_t>{{1111, htonl(INADDR_LOOPBACK)}, {4444, second}}));
    // Its own search, from 127.0.0.2, is answered there by the engines on 127.0.0.1.
    d.lan->SearchHash(h);
    ASSERT_TRUE(pumpAll([&] { return d.count() == 2; }));
    for (const auto& x : d.added) EXPECT_EQ(x.ip, htonl(INADDR_LOOPBACK));
}

TEST_F(LanSearchTest, ClosedSearchesNothingAndOpensAgain) {
    c_->lan->Close();
    EXPECT_EQ(c_->lan->SearchHash(hashOf(1)), -1);
    EXPECT_FALSE(c_->lan->HandleOne());
    EXPECT_TRUE(c_->lan->Open());
    EXPECT_FALSE(c_->lan->Open());
    EXPECT_GT(c_->lan->SearchHash(hashOf(1)), 0);
}

TEST(LanSearchReaders, AnswersAreReadWithinTheirBytes) {
    const HASH h = hashOf(0xAA);
    const std::string hex(40, 'A');
    lan::Answer a;
    // Without IP and PORT: passed on with 0; a short ID takes what follows it, within the datagram.
    std::string text = "HTTP/1.1 200 OK\r\nHASH:" + hex + "\r\nID:TAMM\r\n";
    ASSERT_TRUE(lan::ParseAnswer(text.data(), text.size(), a));
    EXPECT_EQ(a.hash, h);
    EXPECT_EQ(a.ip, 0u);
    EXPECT_EQ(a.port, 0u);
    EXPECT_EQ(0, memcmp(a.id, "TAMM\r\n\0\0", 8));
    text = "HTTP/1.1 200 OK\r\nHASH:" + hex.substr(0, 39);
    EXPECT_FALSE(lan::ParseAnswer(text.data(), text.size(), a));
    text = "HTTP/1.1 200 OK\r\nHASH:" + hex + "\r\nIP:127.0.0.1\r\nPORT:4321\r\n";
    ASSERT_TRUE(lan::ParseAnswer(text.data(), text.size(), a));
    EXPECT_EQ(a.ip, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(a.port), 4321);
    HASH out;
    const std::string search = lan::BuildSearch(h);
    EXPECT_TRUE(lan::ParseSearch(search.data(), search.size(), out));
    EXPECT_EQ(out, h);
    EXPECT_FALSE(lan::ParseAnswer(search.data(), search.size(), a));
}
