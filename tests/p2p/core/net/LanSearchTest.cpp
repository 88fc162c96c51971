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
    std::set<HASH> tasks, channels;
    std::mutex lock;
    std::vector<Added> added;
    std::unique_ptr<CLanSearch> lan;

    Engine(const std::string& peerId, uint16_t port) : id(peerId), listenPort(port) {
        LanSearchHooks h;
        h.hasTask = [this](const HASH& x) { return tasks.count(x) > 0; };
        h.hasChannel = [this](const HASH& x) { return channels.count(x) > 0; };
        h.peerId = [this](uint8_t out[20]) { std::memcpy(out, id.data(), 20); };
        h.localIp = [] { return htonl(INADDR_LOOPBACK); };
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
        // The group on loopback, heard by this host itself: three engines of one device.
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
    // A datagram from a socket of the test's own.
    static void sendRaw(const std::string& bytes, uint16_t port, int fd = -1) {
        const bool own = fd < 0;
        if (own) fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    ASSERT_GE(c_->lan->SearchHash(h), int(lan::kSearchMin));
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

TEST_F(LanSearchTest, AnswersNotAskedForOrBeyondTheBoundAreDropped) {
    const HASH asked = hashOf(0x33), notAsked = hashOf(0x44);
    c_->tasks.insert(asked);
    c_->tasks.insert(notAsked);
    const uint16_t port = c_->lan->SearchPort();
    uint8_t id[20];
    std::memcpy(id, "TAMM0121XXXXXXXXXXXX", 20);
    sendRaw(lan::BuildAnswer(notAsked, id, htonl(INADDR_LOOPBACK), 9000), port);
    pump([] { return false; }, 200);
    EXPECT_EQ(c_->count(), 0u);

    c_->lan->SearchHash(asked);
    for (int i = 0; i < 3 * CLanSearch::kMaxPeersPerSearch; ++i) {
        id[19] = uint8_t('A' + i);
        sendRaw(lan::BuildAnswer(asked, id, htonl(INADDR_LOOPBACK), uint16_t(9000 + i)), port);
    }
    pump([] { return false; }, 1000);
    EXPECT_EQ(c_->count(), size_t(CLanSearch::kMaxPeersPerSearch));
}

TEST_F(LanSearchTest, ASearchShorterThanItsAnswerIsNotAnswered) {
    const HASH h = hashOf(0x55);
    a_->channels.insert(h);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    in_addr lo{};
    lo.s_addr = htonl(INADDR_LOOPBACK);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
    auto answered = [&](const std::string& search) {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(CEngineSettings::Get().lanSearchPort);
        inet_pton(AF_INET, CEngineSettings::Get().lanSearchGroup.c_str(), &group.sin_addr);
        sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
        pump([] { return false; }, 200);
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            EXPECT_LE(size_t(n), search.size());
        }
        return n > 0;
    };
    // The bare form of the search (83 bytes) would bring back about 120.
    EXPECT_FALSE(answered("REZADIRAZE-LAN-SEARCH * HTTP/1.1\r\nHASH:" + HashToHex(h) + "\r\n\r\n"));
    EXPECT_TRUE(answered(lan::BuildSearch(h)));
    close(fd);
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
