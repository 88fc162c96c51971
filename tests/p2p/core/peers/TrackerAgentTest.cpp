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

#include "p2p/core/peers/PeerId.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "p2p/core/peers/TrackerWire.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/VendorTracker.h"

namespace {
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class TrackerAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Service::Options options;
        options.features = {"tracker"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        tracker_ = standin_->service().feature<standin::VendorTracker>("tracker");
        config_.localIp = htonl(0x7F000001);
        config_.bindIp = htonl(0x7F000001);
        config_.localPortHost = 0;
        config_.trackerIp = htonl(0x7F000001);
        config_.trackerPortHost = uint16_t(standin_->port("tracker"));
    }
    void TearDown() override {
        agent_.Stop();
        standin_.reset();
    }
    // Sends a datagram to the agent's socket from a socket of its own (another port).
    void sendFromElsewhere(const std::vector<uint8_t>& bytes) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7F000001);
        to.sin_port = htons(agent_.GetBoundPortHost());
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
    }

    // Takes every queued reply, handing each to `seen`, until `done` holds or the wait ends.
    void popUntil(const std::function<void(const uint8_t*)>& seen, const std::function<bool()>& done) {
        waitFor([&] {
            uint8_t buffer[1600];
            uint32_t size = sizeof buffer;
            while (agent_.PopMsg(buffer, size)) {
                seen(buffer);
                size = sizeof buffer;
            }
            return done();
        });
    }

    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::VendorTracker> tracker_;
    TrackerAgentConfig config_;
    CTrackerAgent agent_;
};
}  // namespace

TEST_F(TrackerAgentTest, LogsInWithStoredIdAtCurrentVersionAndQueuesTheLoginCopy) {
    const uint8_t stored[21] = "TAMM0100AD41EF012345";
    ASSERT_TRUE(agent_.Run(config_, stored));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    uint8_t id[20];
    agent_.GetPeerId(id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 20), "TAMM0121AD41EF012345");
    EXPECT_EQ(agent_.GetPublicIp(), htonl(0x7F000001));
    uint8_t buffer[1600];
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(waitFor([&] { size = sizeof buffer; return agent_.PopMsg(buffer, size); }));
    EXPECT_EQ(TrkCommand(buffer), kTrkLogin);
    EXPECT_EQ(size, kTrkLoginReplyBytes);
}

TEST_F(TrackerAgentTest, ShareAndGetPeersReachTheTrackerAndReplyQueue) {
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    HASH hash;
    std::memset(hash.data, 7, 20);
    uint8_t id[20];
    agent_.GetPeerId(id);
    auto share = BuildTrkHashMsg(kTrkShare, id, hash);
    agent_.PostMsg(share.data(), false);
    ASSERT_TRUE(waitFor([&] { return tracker_->sources(std::string(20, '\7')).size() == 1; }));
    auto peers = BuildTrkHashMsg(kTrkGetPeers, id, hash);
    agent_.PostMsg(peers.data(), true);
    bool sawPeers = false, sawShare = false;
    popUntil(
        [&](const uint8_t* reply) {
            sawPeers = sawPeers || TrkCommand(reply) == kTrkGetPeers;
            sawShare = sawShare || TrkCommand(reply) == kTrkShare;
        },
        [&] { return sawPeers && sawShare; });
    EXPECT_TRUE(sawPeers);
    EXPECT_TRUE(sawShare);
}

TEST_F(TrackerAgentTest, SpoofedAndStaleRepliesAreIgnored) {
    tracker_->setDropReplies(true);  // the login waits unanswered
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return tracker_->count(kTrkLogin) >= 1; }));
    // A login result from another port, and one from the tracker's port with a sequence no
    // login carries: neither logs the engine in nor redirects it.
    std::vector<uint8_t> forged(16, 0);
    TrkPut16(forged.data(), 16);
    TrkPut16(forged.data() + 2, kTrkLogin);
    TrkPut32(forged.data() + 4, 36);
    forged[14] = 3;  // redirect
    forged[8] = 10;
    sendFromElsewhere(forged);
    ASSERT_TRUE(waitFor([&] { return agent_.IgnoredReplies() >= 1; }));
    EXPECT_EQ(agent_.GetTrackerIp(), htonl(0x7F000001));
    tracker_->setDropReplies(false);
    tracker_->setSpoofSequence(true);
    ASSERT_TRUE(waitFor([&] { return agent_.IgnoredReplies() >= 2; }, 8000));
    EXPECT_FALSE(agent_.IsLogin());
    tracker_->setSpoofSequence(false);
    EXPECT_TRUE(waitFor([&] { return agent_.IsLogin(); }, 8000));
}

TEST_F(TrackerAgentTest, OversizedReplyIsDroppedNotLeftAtTheHead) {
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    uint8_t buffer[1600];
    uint32_t size = 4;  // shorter than the queued login copy
    EXPECT_FALSE(agent_.PopMsg(buffer, size));
    size = sizeof buffer;
    EXPECT_FALSE(agent_.PopMsg(buffer, size));
}

TEST_F(TrackerAgentTest, AForgettingTrackerStartsAFreshLoginAndTheHeartbeatAnswerIsQueued) {
    config_.heartBeatMs = 300;
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    ASSERT_TRUE(waitFor([&] { return tracker_->count(kTrkHeartBeat) >= 1; }));
    const int logins = tracker_->count(kTrkLogin);
    tracker_->forgetAll();
    ASSERT_TRUE(waitFor([&] { return tracker_->count(kTrkLogin) > logins && tracker_->loggedInCount() == 1; }));
    EXPECT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    // The reply thread gets the status-2 answer (so the reply handler shares again) and the
    // fresh login's result.
    bool sawForgotten = false, sawLogin = false;
    popUntil(
        [&](const uint8_t* reply) {
            sawForgotten = sawForgotten || (TrkCommand(reply) == kTrkHeartBeat && reply[8] == 2);
            sawLogin = sawLogin || TrkCommand(reply) == kTrkLogin;
        },
        [&] { return sawForgotten && sawLogin; });
    EXPECT_TRUE(sawForgotten);
    EXPECT_TRUE(sawLogin);
}

TEST_F(TrackerAgentTest, RepliesFromAnotherAddressNeverReachTheReplyQueue) {
    ASSERT_TRUE(agent_.Run(config_, nullptr));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }));
    popUntil([](const uint8_t*) {}, [] { return true; });
    // A stun notify and a heartbeat "forgotten" from a stranger: neither is handed on nor
    // starts a login.
    std::vector<uint8_t> notify(kTrkStunNotifyBytes, 0);
    TrkPut16(notify.data(), uint16_t(notify.size()));
    TrkPut16(notify.data() + 2, kTrkStunNotify);
    std::vector<uint8_t> forgotten(kTrkHeartBeatReplyBytes, 0);
    TrkPut16(forgotten.data(), uint16_t(forgotten.size()));
    TrkPut16(forgotten.data() + 2, kTrkHeartBeat);
    forgotten[8] = 2;
    const int logins = tracker_->count(kTrkLogin);
    const int ignoredBefore = agent_.IgnoredReplies();
    sendFromElsewhere(notify);
    sendFromElsewhere(forgotten);
    ASSERT_TRUE(waitFor([&] { return agent_.IgnoredReplies() >= ignoredBefore + 2; }));
    uint8_t buffer[1600];
    uint32_t size = sizeof buffer;
    EXPECT_FALSE(agent_.PopMsg(buffer, size));
    EXPECT_TRUE(agent_.IsLogin());
    EXPECT_EQ(logins, tracker_->count(kTrkLogin));
}
