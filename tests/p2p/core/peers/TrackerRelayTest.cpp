#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/IniFile.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "p2p/core/peers/TrackerRelay.h"
#include "p2p/core/peers/TrackerWire.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/VendorTracker.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string iniValue(const std::string& path, const char* key) {
    char out[32] = {};
    CIniFile(path.c_str()).GetString("AGENTLIST", key, out, sizeof out);
    return out;
}

class TrackerRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Service::Options options;
        options.features = {"tracker"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        tracker_ = standin_->service().feature<standin::VendorTracker>("tracker");
        saved_ = CEngineSettings::Get();
        CEngineSettings s = saved_;
        s.agentUpdateHost = "127.0.0.1:" + std::to_string(standin_->service().httpPort());
        CEngineSettings::Set(s);
        ini_ = dir_.path() + "/agent.ini";
        config_.localIp = htonl(0x7F000001);
        config_.bindIp = htonl(0x7F000001);
        config_.trackerIp = htonl(0x7F000001);
        config_.trackerPortHost = uint16_t(standin_->port("tracker"));
        relay_ = std::make_unique<CTrackerRelay>(ini_);
        agent_.SetRelay(relay_.get());
    }
    void TearDown() override {
        agent_.Stop();
        agent_.SetRelay(nullptr);
        relay_.reset();
        standin_.reset();
        CEngineSettings::Set(saved_);
    }
    std::string list(int port) {
        return "[AGENTLIST]\nip0=127.0.0.1\nport0=" + std::to_string(port) + "\n";
    }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::VendorTracker> tracker_;
    CEngineSettings saved_;
    std::string ini_;
    TrackerAgentConfig config_;
    std::unique_ptr<CTrackerRelay> relay_;
    CTrackerAgent agent_;
};

}  // namespace

// The tracker's UDP replies stop from the start: after the agent-mode wait the login and a
// request go through the relay, and the agent that served the login is remembered.
TEST_F(TrackerRelayTest, WhenUdpRepliesStopTrackerMessagesGoThroughTheRelay) {
    tracker_->setAgentList(list(tracker_->relayPort()));
    tracker_->setDropReplies(true);
    const uint8_t stored[21] = "TAMM0121RELAYTEST001";
    ASSERT_TRUE(agent_.Run(config_, stored));
    ASSERT_TRUE(waitFor([&] { return relay_->ListSize() == 1; }, 3000));
    EXPECT_FALSE(agent_.IsAgentMode());
    EXPECT_EQ(tracker_->relayConnections(), 0);  // nothing over TCP before agent mode
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }, 25000));
    EXPECT_TRUE(agent_.IsAgentMode());
    EXPECT_GE(tracker_->relayMessages(), 1);
    // The agent is stored just after the login is marked, from the relay's thread.
    EXPECT_TRUE(waitFor([&] { return !iniValue(ini_, "port").empty(); }, 5000));
    EXPECT_EQ(iniValue(ini_, "ip"), "127.0.0.1");
    EXPECT_EQ(iniValue(ini_, "port"), std::to_string(tracker_->relayPort()));

    uint8_t buffer[1600];
    uint32_t size = sizeof buffer;
    while (agent_.PopMsg(buffer, size)) size = sizeof buffer;  // the login copy
    HASH h;
    std::memset(h.data, 0x5A, sizeof h.data);
    uint8_t id[20];
    agent_.GetPeerId(id);
    agent_.PostMsg(BuildTrkHashMsg(kTrkGetPeers, id, h).data(), false);
    ASSERT_TRUE(waitFor([&] {
        size = sizeof buffer;
        return agent_.PopMsg(buffer, size);
    }, 8000));
    EXPECT_EQ(TrkCommand(buffer), kTrkGetPeers);
    EXPECT_TRUE(agent_.IsAgentMode());  // relay replies do not end it
}

TEST_F(TrackerRelayTest, WithAgentModeOffNothingGoesOverTcp) {
    tracker_->setAgentList(list(tracker_->relayPort()));
    const uint8_t stored[21] = "TAMM0121RELAYTEST002";
    ASSERT_TRUE(agent_.Run(config_, stored));
    ASSERT_TRUE(waitFor([&] { return agent_.IsLogin(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(tracker_->relayConnections(), 0);
    EXPECT_EQ(iniValue(ini_, "ip0"), "127.0.0.1");  // the downloaded list replaced the file
}

// A relay agent that refuses is tried again after pauses that double, and is reached once it
// answers: the retries thin out but never stop.
TEST_F(TrackerRelayTest, ARefusedRelayAgentIsTriedLessOftenUntilItAnswers) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000001);
    socklen_t len = sizeof at;
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at));
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len));
    tracker_->setAgentList(list(ntohs(at.sin_port)));  // bound, not listening: refused
    tracker_->setDropReplies(true);
    config_.natType = 6;  // agent mode from the start
    const uint8_t stored[21] = "TAMM0121RELAYTEST004";
    ASSERT_TRUE(agent_.Run(config_, stored));
    ASSERT_TRUE(waitFor([&] { return relay_->ListSize() == 1; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ASSERT_EQ(0, listen(fd, 4));
    // Refusals at 0.2, 0.6 and 1.4 s put the next try 1.6 s after the last; 3.2 s covers it.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(1, poll(&p, 1, 4000));
    close(fd);
}

TEST_F(TrackerRelayTest, ARememberedAgentWinsOverTheDownloadedList) {
    writeFile(ini_, "[AGENTLIST]\nip=127.0.0.7\nport=4321\n");
    tracker_->setAgentList("[AGENTLIST]\nip0=127.0.0.1\nport0=1000\nip1=127.0.0.2\nport1=1001\nip2=127.0.0.3\nport2=1002\n");
    const uint8_t stored[21] = "TAMM0121RELAYTEST003";
    ASSERT_TRUE(agent_.Run(config_, stored));
    ASSERT_TRUE(waitFor([&] { return relay_->ListSize() == 3; }, 3000));
    EXPECT_EQ(relay_->Current().ip, inet_addr("127.0.0.7"));
    EXPECT_EQ(ntohs(relay_->Current().port), 4321);
}

TEST(TrackerRelayParts, AgentListEndsAtTheFirstGap) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/agent.ini";
    writeFile(path, "[AGENTLIST]\nip0=127.0.0.1\nport0=1000\nip2=127.0.0.3\nport2=1002\n");
    auto agents = relay::ReadAgentList(path, [] { return true; });
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(ntohs(agents[0].port), 1000);
    relay::Agent none;
    EXPECT_FALSE(relay::ReadRememberedAgent(path, none));
}

TEST(TrackerRelayParts, FramesAreTakenWholeAcrossReadsAndABadLengthEndsTheStream) {
    uint8_t buffer[relay::kBufferBytes] = {};
    std::vector<uint32_t> taken;
    auto take = [&](const uint8_t*, uint32_t length) { taken.push_back(length); };
    // Two messages of 10 and 12 bytes, and the first 3 bytes of a third of 9.
    const uint8_t stream[] = {0, 10, 3, 6, 0, 0, 0, 1, 0xAA, 0xBB, 0, 12, 3, 6, 0, 0, 0, 2, 1, 2, 3, 4, 0, 9, 3};
    std::memcpy(buffer, stream, sizeof stream);
    size_t have = sizeof stream;
    ASSERT_TRUE(relay::TakeFrames(buffer, have, take));
    EXPECT_EQ(taken, (std::vector<uint32_t>{10, 12}));
    ASSERT_EQ(have, 3u);
    const uint8_t rest[] = {6, 0, 0, 0, 3, 9};
    std::memcpy(buffer + have, rest, sizeof rest);
    have += sizeof rest;
    ASSERT_TRUE(relay::TakeFrames(buffer, have, take));
    EXPECT_EQ(taken.back(), 9u);
    EXPECT_EQ(have, 0u);
    // A declared length of 0 (or below a message head) would stall the stream for good.
    const uint8_t zero[] = {0, 0, 1, 2};
    std::memcpy(buffer, zero, sizeof zero);
    have = sizeof zero;
    EXPECT_FALSE(relay::TakeFrames(buffer, have, take));
    EXPECT_EQ(have, 0u);
}
