#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/CloudCfgServer.h"

namespace {

using standin::CloudCfgServer;
using Action = CloudCfgServer::Action;

const std::vector<uint16_t> kTimingKeys = {1101, 1102, 1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110};
const int32_t kBuiltIn[] = {35, 10, 140, 25, 60, 80, 200, 300, 10, 100};

std::atomic<int32_t>* TimingGlobal(int index) {
    static std::atomic<int32_t>* const globals[] = {
        &g_iNoLimitSpeedPushDataSeconds, &g_iNoLimitSpeedPushDataTsNum, &g_iPushDataVideorateRatio,
        &g_iCdnModeTimePoint,            &g_iMixModeTimePoint,          &g_iP2pdcdnModeTimePoint,
        &g_iP2pModeTimePoint,            &g_iRandomP2pModeTimePoint,    &g_iMaxRandomP2pPercentage,
        &g_iRestartP2pModeTimePoint};
    return globals[index];
}

CloudCfgServer::Script Scripted(Action action, int times = -1) {
    CloudCfgServer::Script s;
    s.action = action;
    s.times = times;
    return s;
}

CloudCfgServer::Script SplitAt(size_t at, int delayMs = 30) {
    CloudCfgServer::Script s = Scripted(Action::Split);
    s.splitAt = at;
    s.splitDelayMs = delayMs;
    return s;
}

CloudCfgServer::Script ValueOfSize(int size) {
    CloudCfgServer::Script s = Scripted(Action::ValueSize);
    s.valueSize = size;
    return s;
}

standin::Service::Options CloudCfgOnly() {
    standin::Service::Options options;
    options.features = {"cloudcfg"};
    return options;
}

std::vector<uint16_t> Keys(uint16_t from, uint16_t to) {
    std::vector<uint16_t> keys;
    for (uint16_t k = from; k <= to; ++k) keys.push_back(k);
    return keys;
}

class CloudConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started());
        server = standin->feature<CloudCfgServer>("cloudcfg");
        saved = CEngineSettings::Get();
        CEngineSettings s = saved;
        s.cloudCfgHost = "127.0.0.1";
        s.cloudCfgPort = static_cast<uint16_t>(server->port());
        s.cloudCfgTimeoutMs = 300;
        CEngineSettings::Set(s);
        for (int i = 0; i < 10; ++i) TimingGlobal(i)->store(kBuiltIn[i]);
        for (size_t i = 0; i < kTimingKeys.size(); ++i) server->setValue(kTimingKeys[i], 1000 + int32_t(i));
    }
    void TearDown() override {
        CEngineSettings::Set(saved);
        for (int i = 0; i < 10; ++i) TimingGlobal(i)->store(kBuiltIn[i]);
    }
    void ExpectBuiltInValues() {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(TimingGlobal(i)->load(), kBuiltIn[i]) << "key " << kTimingKeys[i];
    }

    testsupport::StandinFixture standin{CloudCfgOnly()};
    std::shared_ptr<CloudCfgServer> server;
    CEngineSettings saved;
};

TEST_F(CloudConfiguration, ResumesAtTheUnansweredKeyAndAppliesAllTen) {
    server->script(1105, Scripted(Action::Drop, 1));
    EXPECT_EQ(CCloudCfg::Instance()->RefreshTimingValues(), 1);

    EXPECT_EQ(server->keysOn(1), Keys(1101, 1105));
    EXPECT_EQ(server->keysOn(2), Keys(1105, 1110));
    EXPECT_EQ(server->accepted(), 2);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(TimingGlobal(i)->load(), 1000 + i);

    for (const auto& r : server->received()) {
        EXPECT_EQ(r.length, 8);
        EXPECT_EQ(r.version, 121);
    }
}

TEST_F(CloudConfiguration, IncompleteAfterThreePassesChangesNothing) {
    server->script(1107, Scripted(Action::Drop));
    TammEnableLog(true);
    TammSetLogMode(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CCloudCfg::Instance()->RefreshTimingValues(), -1);
    std::string log = testing::internal::GetCapturedStdout();
    TammEnableLog(false);
    TammSetLogMode(2);

    EXPECT_EQ(server->keysOn(1), Keys(1101, 1107));
    EXPECT_EQ(server->keysOn(2), std::vector<uint16_t>{1107});
    EXPECT_EQ(server->keysOn(3), std::vector<uint16_t>{1107});
    EXPECT_EQ(server->accepted(), 3);
    ExpectBuiltInValues();
    EXPECT_NE(log.find("GetCloudCfg keys = 10,values = 6"), std::string::npos) << log;
    EXPECT_NE(log.find("g_iP2pModeTimePoint = 200"), std::string::npos);
}

TEST_F(CloudConfiguration, OneKeyRepliesOfEveryShape) {
    struct Case {
        const char* name;
        CloudCfgServer::Script script;
        int answered;
    };
    const Case cases[] = {
        {"plain answer", {}, 1},
        {"split after the header and two value bytes", SplitAt(10), 1},
        {"split inside the header", SplitAt(5), 0},
        {"two-byte value", ValueOfSize(2), 0},
        {"six-byte value", ValueOfSize(6), 0},
        {"wrong echoed key", Scripted(Action::WrongEcho), 0},
        {"connection dropped", Scripted(Action::Drop), 0},
        {"no answer within the time-out", Scripted(Action::Silent), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setValue(2002, -123456);
        server->script(2002, c.script);
        int32_t value = 77;
        EXPECT_EQ(CCloudCfg::Instance()->GetValue(2002, value), c.answered);
        if (c.answered) {
            EXPECT_EQ(value, -123456);
        }
    }
}

TEST_F(CloudConfiguration, ASplitReplyIsAssembledWithinAPass) {
    server->script(1103, SplitAt(9, 50));
    std::map<uint16_t, int32_t> values;
    EXPECT_EQ(CCloudCfg::Instance()->GetCloudCfg(kTimingKeys, values, 1), 1);
    EXPECT_EQ(values.size(), 10u);
    EXPECT_EQ(values[1103], 1002);
    EXPECT_EQ(server->accepted(), 1);
}

TEST_F(CloudConfiguration, UnreachableServerAndEmptyKeyList) {
    // A loopback port that was free a moment ago: connections are refused at once.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    CEngineSettings s = CEngineSettings::Get();
    s.cloudCfgPort = ntohs(addr.sin_port);
    CEngineSettings::Set(s);

    int32_t value = 5;
    EXPECT_EQ(CCloudCfg::Instance()->GetValue(2002, value), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(CCloudCfg::Instance()->RefreshTimingValues(), -1);
    ExpectBuiltInValues();

    std::map<uint16_t, int32_t> values;
    EXPECT_EQ(CCloudCfg::Instance()->GetCloudCfg({}, values, 3), 0);
}

TEST(CloudConfigurationWire, RequestBytesAndReplyAssembly) {
    unsigned char request[8];
    BuildCloudCfgRequest(1105, request);
    const unsigned char expected[8] = {0x00, 0x08, 0x00, 0x79, 0x04, 0x51, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(request, expected, 8));

    // Header announcing 4 value bytes, value 0x01020304, delivered one byte at a time after the header.
    std::string bytes = CloudCfgServer::reply(1105, 0x01020304);
    CCloudCfgReply reply(1105);
    ASSERT_TRUE(reply.First(reinterpret_cast<const unsigned char*>(bytes.data()), 8));
    for (size_t i = 8; i < bytes.size(); ++i) {
        EXPECT_TRUE(reply.NeedsMore());
        reply.More(reinterpret_cast<const unsigned char*>(bytes.data()) + i, 1);
    }
    int32_t value = 0;
    EXPECT_FALSE(reply.NeedsMore());
    ASSERT_TRUE(reply.GetValue(&value));
    EXPECT_EQ(value, 0x01020304);

    // More bytes than were missing in a later receive make the reply fail.
    CCloudCfgReply overlong(1105);
    ASSERT_TRUE(overlong.First(reinterpret_cast<const unsigned char*>(bytes.data()), 10));
    overlong.More(reinterpret_cast<const unsigned char*>(bytes.data()) + 10, 5);
    EXPECT_FALSE(overlong.GetValue(&value));
}

}  // namespace
