#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/peers/MinerTracker.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/services/Statis_V2.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/VendorTracker.h"

namespace {

HASH hashOf(uint8_t b) {
    HASH h;
    std::memset(h.data, b, sizeof h.data);
    return h;
}
// Built from a pointer and a length, so a zero byte inside the hash does not cut the string short.
std::string raw(const HASH& h) { return std::string(reinterpret_cast<const char*>(h.data), 20); }

class MinerTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Service::Options options;
        options.features = {"tracker"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        tracker_ = standin_->service().feature<standin::VendorTracker>("tracker");
        saved_ = CEngineSettings::Get();
        CEngineSettings s = saved_;
        s.minerTrackerHost = "127.0.0.1";
        s.minerTrackerPort = uint16_t(tracker_->minerPort());
        CEngineSettings::Set(s);
        // Queries carry the stored id (the one the last login confirmed), not the own id.
        const uint8_t id[21] = "TAMM0121OWNIDTEST001";
        SetOwnPeerId(id);
        GetStoredPeerId(savedStored_);
        const uint8_t stored[21] = "TAMM0121MINERTEST001";
        SetStoredPeerId(stored);
        client_ = std::make_unique<CMinerTracker>();
        uint32_t key[4];
        client_->Key(key);
        tracker_->setMinerKey(key);
        client_->Init();
        ASSERT_TRUE(client_->IsInit());
    }
    void TearDown() override {
        // The stored id and the settings are shared by the whole process, so whatever SetUp
        // changed must be put back or later tests would run with it.
        SetStoredPeerId(savedStored_);
        client_.reset();
        CEngineSettings::Set(saved_);
    }
    // Steps the client as the pool does, every 20 ms here, until `done` or the deadline.
    bool step(const std::function<bool()>& done, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            client_->OnTimer();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One last look catches a condition that came true during the final sleep. A condition
        // that is never true turns step into a plain "keep the client running for ms
        // milliseconds".
        return done();
    }

    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::VendorTracker> tracker_;
    CEngineSettings saved_;
    std::unique_ptr<CMinerTracker> client_;
    unsigned char savedStored_[20] = {};
};

}  // namespace

TEST_F(MinerTrackerTest, AQueryReachesTheTrackerScrambledAndItsReplyIsQueued) {
    const HASH h = hashOf(0x42);
    standin::VendorTracker::Miner m1{0, 1 << 20, "MINERTAIL001", htonl(0x7F000001), htons(7001), 3};
    standin::VendorTracker::Miner m2{1 << 20, 1 << 20, "MINERTAIL002", htonl(0x7F000001), htons(7002), 0};
    tracker_->setMiners(raw(h), {m1, m2});
    client_->QueryMiner(h, 33554432ull * 3, 67108864u);
    uint8_t reply[4096];
    uint32_t length = sizeof reply;
    ASSERT_TRUE(step([&] {
        // The length goes in as the room in the buffer and comes out as the size of the reply, so
        // it is set again before each try.
        length = sizeof reply;
        return client_->PopMinerReply(reply, length);
    }));
    const std::string q = tracker_->lastMinerQuery();
    // The query has 72 bytes. Bytes 4 and 5 hold 0x0044 = 68, the size after the first four bytes.
    // The position 33554432 * 3 is 0x06000000 and the length 67108864 is 0x04000000, both sent
    // high byte first.
    ASSERT_EQ(q.size(), 72u);
    EXPECT_EQ(uint8_t(q[3]), 4);
    EXPECT_EQ(q.substr(4, 4), std::string("\x00\x44\x08\x08", 4));
    EXPECT_EQ(q.substr(8, 4), std::string("\x00\x00\x00\x01", 4));  // the first sequence
    EXPECT_EQ(q.substr(12, 20), "TAMM0121MINERTEST001");
    EXPECT_EQ(q.substr(32, 20), raw(h));
    EXPECT_EQ(q.substr(52, 8), std::string("\x00\x00\x00\x00\x06\x00\x00\x00", 8));
    EXPECT_EQ(q.substr(60, 4), std::string("\x04\x00\x00\x00", 4));
    EXPECT_EQ(q.substr(64, 8), std::string(8, '\0'));

    // The reply is a 36-byte head and two records of 39 bytes, 36 + 2 * 39 = 114, so the records
    // start at 36 and 75. Byte 5 holds 110, which is 114 less the first four bytes.
    ASSERT_EQ(length, 114u);
    EXPECT_EQ(reply[4], 0);
    EXPECT_EQ(reply[5], 110);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 36 + 12), 12), "MINERTAIL001");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 75 + 12), 12), "MINERTAIL002");
    EXPECT_EQ(reply[75 + 38], 0);
    EXPECT_EQ(client_->PendingCount(), 0u);
}

TEST_F(MinerTrackerTest, AFailureStatusRemovesTheQueryAndQueuesNothing) {
    tracker_->setMinerStatus(1);
    client_->QueryMiner(hashOf(1), 0, 67108864u);
    ASSERT_TRUE(step([&] { return client_->PendingCount() == 0; }));
    uint8_t reply[4096];
    uint32_t length = sizeof reply;
    EXPECT_FALSE(client_->PopMinerReply(reply, length));
    // The failed query was sent a single time: a failure status must not lead to a resend.
    EXPECT_EQ(tracker_->minerQueries(), 1);
}

TEST_F(MinerTrackerTest, AnUnansweredQueryIsSentOnceAndALateReplyIsIgnored) {
    const HASH h = hashOf(2);
    tracker_->setMiners(raw(h), {{0, 1, "MINERTAIL003", htonl(0x7F000001), htons(7003), 0}});
    tracker_->setMinerDelayMs(2600);
    client_->QueryMiner(h, 0, 67108864u);
    client_->OnTimer();
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(step([&] { return client_->PendingCount() == 0; }, 2600));
    // The query may not be dropped before about two seconds. Even a drop at 1900 ms leaves the 800
    // ms run below reaching 2700 ms, past the 2600 ms at which the tracker answers.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1900));
    uint8_t reply[4096];
    uint32_t length = sizeof reply;
    // The late reply arrives after the query was dropped.
    step([] { return false; }, 800);
    EXPECT_FALSE(client_->PopMinerReply(reply, length));
    EXPECT_EQ(tracker_->minerQueries(), 1);
}

TEST_F(MinerTrackerTest, AReplyFromAnyoneButTheMinerTrackerIsIgnored) {
    const HASH h = hashOf(3);
    tracker_->setMiners(raw(h), {{0, 1, "MINERTAIL004", htonl(0x7F000001), htons(7004), 0}});
    tracker_->setMinerDelayMs(1200);
    client_->QueryMiner(h, 0, 67108864u);
    // The port the client sent from is known only once its query has arrived. The 1200 ms delay
    // leaves time to slip the other packet in first.
    ASSERT_TRUE(step([&] { return tracker_->minerQueries() == 1; }));
    // A well-formed reply for the waiting sequence, from a socket of the test's own.
    uint32_t key[4];
    client_->Key(key);
    // A head without records: 36 bytes, so the length field says 32. Byte 11 is the low byte of
    // the sequence, and 1 is what a new client uses first. Scrambling starts at byte 4, as the
    // first four bytes travel in the clear.
    uint8_t forged[36] = {};
    forged[3] = 4;
    forged[5] = 32;
    forged[6] = 8, forged[7] = 8;
    forged[11] = 1;
    std::memcpy(forged + 16, h.data, 20);
    miner::Scramble(forged + 4, 32, key);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(tracker_->lastMinerQueryPort());
    sendto(fd, forged, sizeof forged, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    uint8_t reply[4096];
    uint32_t length = sizeof reply;
    step([] { return false; }, 300);
    EXPECT_FALSE(client_->PopMinerReply(reply, length));
    // Ignoring the packet must also leave the query waiting; otherwise the real reply would find
    // nothing to match.
    EXPECT_EQ(client_->PendingCount(), 1u);
    // The tracker's own reply still counts.
    EXPECT_TRUE(step([&] {
        length = sizeof reply;
        return client_->PopMinerReply(reply, length);
    }));
    EXPECT_EQ(length, 75u);
}

TEST(MinerCipher, SixtyEightBytesAreEightBlocksAndAnInvertedTail) {
    const uint32_t key[4] = {1, 2, 3, 4};
    uint8_t plain[68], data[68];
    for (int i = 0; i < 68; ++i) plain[i] = uint8_t(i * 7);
    std::memcpy(data, plain, 68);
    miner::Scramble(data, 68, key);
    // 68 bytes are eight blocks of 8 and a tail of 4, too short for a block, which is only
    // inverted.
    for (int i = 64; i < 68; ++i) EXPECT_EQ(data[i], uint8_t(~plain[i]));
    EXPECT_NE(0, memcmp(data, plain, 64));
    miner::Unscramble(data, 68, key);
    EXPECT_EQ(0, memcmp(data, plain, 68));

    // A frame whose length field disagrees with its size is refused.
    uint8_t reply[40] = {};
    reply[5] = 36;  // says 36 after byte 3, has 36: fine
    miner::Scramble(reply + 4, 36, key);
    uint32_t seq;
    uint8_t status;
    EXPECT_TRUE(miner::ReadReply(reply, 40, key, seq, status));
    // One byte more than the field says: 41 - 4 = 37, but the field holds 36. The field lies in
    // the scrambled part, so it can be compared only after unscrambling.
    uint8_t bad[41] = {};
    bad[5] = 36;
    miner::Scramble(bad + 4, 37, key);
    EXPECT_FALSE(miner::ReadReply(bad, 41, key, seq, status));
}
