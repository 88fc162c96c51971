#include "p2p/front/jni/utils/stats/RealTimeStats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/FrontPlayInfo.h"

namespace front {
namespace {

std::atomic<double> fakeSeconds{1000.0};
double fakeClock() { return fakeSeconds.load(); }

std::vector<std::string> keysOf(const Json::Value& v) { return v.getMemberNames(); }

class RealTimeStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientSettings::resetForTesting();
    StatResetForTesting();
    fakeSeconds = 1000.0;
    StatSetClock(&fakeClock);
    StatCurrent().reset(1000.0);
    StatBaseline().reset(1000.0);
  }
  void TearDown() override {
    EXPECT_TRUE(StatWaitForReportThreads(10000));
    StatSetClock(nullptr);
    StatResetForTesting();
  }

  // Builds once from the process-wide snapshots, then moves the baseline on as a report does.
  Json::Value report(double atSeconds) {
    StatCurrent().reportTime = atSeconds;
    Json::Value i(Json::objectValue);
    StatBuildCounters(i, StatBaseline(), StatCurrent());
    StatBaseline().copyFrom(StatCurrent());
    return i;
  }
};

TEST_F(RealTimeStatsTest, CountersFromManyThreadsLoseNothing) {
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kRounds; ++i) {
        StatAdd_cdb(3);
        StatInc_join();
        StatAddByKey("fifo", 2);
        StatAddByKey("write_fi", 99);  // events count one whatever the amount
        StatInc_conn();
        StatDec_conn();
        StatAdd_peerNum(1);
      }
    });
  for (auto& t : threads) t.join();
  const double n = double(kThreads) * kRounds;
  EXPECT_EQ(StatCurrent().cdb.load(), 3 * n);
  EXPECT_EQ(StatCurrent().join.load(), n);
  EXPECT_EQ(StatCurrent().fifo.load(), 2 * n);
  EXPECT_EQ(StatCurrent().write_fi.load(), n);
  EXPECT_EQ(StatCurrent().conn.load(), 0);
  EXPECT_EQ(StatCurrent().peerNum.load(), n);
  StatAddByKey("no-such-key", 5);
  StatAddByKey(nullptr, 5);
}

TEST_F(RealTimeStatsTest, ReportKeysAreDeltasExceptTheAbsoluteOnes) {
  // A quiet period: only dl and onlineSession.
  Json::Value i = report(1030.0);
  EXPECT_EQ(keysOf(i), (std::vector<std::string>{"dl", "onlineSession"}));
  EXPECT_EQ(i["dl"].asInt(), 30000);
  EXPECT_EQ(i["onlineSession"].asInt(), 1);

  StatSetCdnName("wscdb");
  StatAdd_cdb(5000);
  StatAdd_3rdP2pDup(7);
  StatInc_3g();
  StatInc_conn(), StatInc_conn(), StatInc_conn();
  StatAdd_flvCDNRecveiveTime(250);
  StatAdd_peerNum(12);
  fakeSeconds = 1031.5;
  StatMark_play_cp();  // 31.5 s after the start
  i = report(1060.0);
  EXPECT_EQ(i["cdb"].asInt(), 5000);
  EXPECT_EQ(i["wscdb"].asInt(), 5000) << "the CDN name carries the cdb delta";
  EXPECT_EQ(i["3rdP2pDup"].asInt(), 7);
  EXPECT_EQ(i["3g"].asInt(), 1);
  EXPECT_EQ(i["conn"].asInt(), 3);
  EXPECT_EQ(i["flvCDNRecveiveTime"].asInt(), 250);
  EXPECT_EQ(i["peerNum"].asInt(), 12);
  EXPECT_EQ(i["play_cp"].asInt(), 1);
  EXPECT_EQ(i["cpt"].asInt(), 31500);

  // Next period: deltas gone, totals still there, peerNum started again from 0, a shrinking
  // conn is still its total, and no CDN-name key without cdb.
  StatDec_conn();
  i = report(1090.0);
  EXPECT_EQ(keysOf(i), (std::vector<std::string>{"conn", "dl", "flvCDNRecveiveTime", "onlineSession"}));
  EXPECT_EQ(i["conn"].asInt(), 2);

  // A counter below its baseline is no key; an empty CDN name is the empty key.
  StatBaseline().join = 4;
  StatSetCdnName("");
  StatAdd_cdb(10);
  i = report(1120.0);
  EXPECT_FALSE(i.isMember("join"));
  EXPECT_EQ(i[""].asInt(), 10);
}

TEST_F(RealTimeStatsTest, StallsBecomeFreezeBuckets) {
  struct Case {
    int stalls;
    const char* freezeKey;
  };
  const Case cases[] = {{1, "freeze_0"}, {5, "freeze_2"}, {8, "freeze_4"}, {40, "freeze_16"}};
  StatSetStreamType(1);
  double t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stalls);
    for (int k = 0; k < c.stalls; ++k) StatPlayerStall();
    Json::Value i = report(t += 30);
    EXPECT_EQ(i["cardCounts"].asInt(), 1) << "the key says a stall happened, not how many";
    EXPECT_EQ(i[c.freezeKey].asInt(), 1);
    EXPECT_EQ(i["nFlvCard"].asInt(), 1);
    EXPECT_EQ(i[std::string("flvF") + (c.freezeKey + 1)].asInt(), 1);  // flvFreeze_n
    EXPECT_FALSE(i.isMember("nTsCard"));
  }
  // Only the session's first stall counts play_pc and flvCard.
  EXPECT_EQ(StatCurrent().play_pc.load(), 1);
  EXPECT_EQ(StatCurrent().flvCard.load(), 1);
  EXPECT_FALSE(report(t += 30).isMember("cardCounts"));
  // The pipe writer's stall counts only while a session runs.
  StatWriterStall();
  EXPECT_EQ(StatCurrent().cardCounts.load(), 54);
  StatSetSessionMode(0);
  StatWriterStall();
  EXPECT_EQ(StatCurrent().cardCounts.load(), 55);
}

TEST_F(RealTimeStatsTest, PlayerSessionAndSwitchKeys) {
  StatSetSessionMode(0);
  StatSetStreamType(2);
  EXPECT_FALSE(report(1030).isMember("playerSession")) << "no video output yet";
  StatCountSourceSwitch(3);
  StatCountSourceSwitch(6);
  fakeSeconds = 1040;
  StatVideoOut();
  StatVideoOut();  // only the first of a session counts
  StatCountSourceSwitch(3);
  Json::Value i = report(1060);
  EXPECT_EQ(i["play_blk"].asInt(), 3);
  EXPECT_EQ(i["m3u8FailedSwitch"].asInt(), 2);
  EXPECT_EQ(i["m3u8FailedSwitchAtStart"].asInt(), 1) << "only before the first video output";
  EXPECT_EQ(i["tsFailedSwitch"].asInt(), 1);
  EXPECT_EQ(i["play_vo"].asInt(), 1);
  EXPECT_EQ(i["tsVon"].asInt(), 1);
  EXPECT_EQ(i["vot"].asInt(), 40000);
  EXPECT_EQ(i["playerSession"].asInt(), 1);
  EXPECT_EQ(i["nTsSession"].asInt(), 1);
  EXPECT_TRUE(report(1090).isMember("playerSession")) << "every report of the session";
  // Stopped (player state 5) while the session mode is still 0: once more, then state 0.
  StatCurrent().playerState = 5;
  EXPECT_TRUE(report(1100).isMember("nTsSession"));
  EXPECT_EQ(StatCurrent().playerState.load(), 0);
  EXPECT_FALSE(report(1110).isMember("playerSession"));
  StatCurrent().playerState = 4;
  StatSetSessionMode(2);
  EXPECT_FALSE(report(1120).isMember("playerSession"));
}

TEST_F(RealTimeStatsTest, ReportIsThreeDocumentsJoinedByNul) {
  ClientSettings::setClientId("client-9");
  ClientSettings::setModel("box");
  StatSetStreamSid("sid-3");
  StatAdd_pdb(64);
  StatCurrent().reportTime = 1030;
  std::string body = StatBuildReport(StatBaseline(), StatCurrent());
  std::vector<std::string> docs;
  size_t pos = 0;
  for (size_t end; (end = body.find('\0', pos)) != std::string::npos; pos = end + 1) docs.push_back(body.substr(pos, end - pos));
  docs.push_back(body.substr(pos));
  ASSERT_EQ(docs.size(), 3u);
  const char* names[3] = {"iosPlayerApp_2016041701", "MobilePlatformIOS_iosPlayer",
                          "AllMobile_IOS_iosPlayer_2016041701_sid-3"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    std::string expected = std::string("{\"bz\":\"") + names[k] +
                           "\",\"code\":\"000\",\"i\":{\"dl\":30000,\"onlineSession\":1,\"pdb\":64},\"id\":\"client-9\","
                           "\"s\":\"" + names[k] + "\",\"sysinfo\":\"box\"}";
    EXPECT_EQ(docs[size_t(k)], expected);
  }
  EXPECT_LE(body.size(), kReportBodyCapacity);
}

TEST_F(RealTimeStatsTest, ReportUrlAndCdnNameAreBounded) {
  EXPECT_EQ(StatReportUrl(), kDefaultReportUrl);
  EXPECT_TRUE(StatSetReportUrl("http://127.0.0.1:9/r"));
  EXPECT_FALSE(StatSetReportUrl(("http://127.0.0.1/" + std::string(kReportUrlWidth, 'a')).c_str()));
  EXPECT_FALSE(StatSetReportUrl("ftp://127.0.0.1/r"));
  EXPECT_FALSE(StatSetReportUrl("http://127.0.0.1/a b"));
  EXPECT_FALSE(StatSetReportUrl(nullptr));
  EXPECT_EQ(StatReportUrl(), "http://127.0.0.1:9/r");
  StatSetCdnName("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(StatCdnName(), "abcdefghijklmnopqrs");
}

class RealTimeReportTest : public RealTimeStatsTest {
 protected:
  RealTimeReportTest() : standin(options()) {}
  static standin::Service::Options options() {
    standin::Service::Options o;
    o.features = {"frontplayinfo"};
    return o;
  }
  void SetUp() override {
    RealTimeStatsTest::SetUp();
    sink = standin.service().feature<standin::FrontPlayInfo>("frontplayinfo");
    ASSERT_TRUE(StatSetReportUrl(standin.url("ZivuvI2RUziroriRud/RealTimeReport").c_str()));
  }
  testsupport::StandinFixture standin;
  std::shared_ptr<standin::FrontPlayInfo> sink;
};

TEST_F(RealTimeReportTest, ReportsGoOutEveryPeriodAndOnceMoreAtStop) {
  StatSetClock(nullptr);
  StatSetReportTiming({10, 5});  // a report every 50 ms
  StatSetSessionMode(0);
  StatStart();
  EXPECT_TRUE(StatRunning());
  StatAdd_cdb(100);
  ASSERT_TRUE(sink->waitForReports(3, 5000));
  StatStop();
  StatSetSessionMode(2);
  ASSERT_TRUE(StatWaitForReportThreads(5000));
  EXPECT_FALSE(StatRunning());
  auto reports = sink->reports();
  ASSERT_GE(reports.size(), 4u);
  int withCdb = 0;
  for (size_t k = 0; k < reports.size(); ++k) {
    ASSERT_EQ(reports[k].parsed.size(), 3u);
    const Json::Value& i = reports[k].parsed[0]["i"];
    EXPECT_EQ(i["onlineSession"].asInt(), 1);
    if (i.isMember("cdb")) {
      ++withCdb;
      EXPECT_EQ(i["cdb"].asInt(), 100);
    }
    if (k + 1 < reports.size()) {
      EXPECT_GE(i["dl"].asInt(), 40) << k;
      EXPECT_LT(i["dl"].asInt(), 1000) << k;
    }
    EXPECT_EQ(reports[k].parsed[0]["i"], reports[k].parsed[2]["i"]);
  }
  EXPECT_EQ(withCdb, 1) << "a delta is reported once";
}

TEST_F(RealTimeReportTest, FinalReportCoversTheTimeSinceTheLastOne) {
  StatSetReportTiming({10, 100000});  // no periodic report in this test
  StatSetSessionMode(0);
  StatStart();
  // The session never stopped: a new start ends the old report thread after its final report.
  fakeSeconds = 1002.0;
  StatStart();
  fakeSeconds = 1009.5;
  StatInc_conn();
  StatAdd_flvCDNRecveiveTime(40);
  StatStop();
  ASSERT_TRUE(StatWaitForReportThreads(5000));
  auto reports = sink->reports();
  ASSERT_EQ(reports.size(), 2u);
  // The two final reports may arrive in either order.
  const Json::Value& i = reports[0].parsed[1]["i"].isMember("conn") ? reports[0].parsed[1]["i"] : reports[1].parsed[1]["i"];
  EXPECT_EQ(i["dl"].asInt(), 7500);
  EXPECT_EQ(i["conn"].asInt(), 1);
  EXPECT_EQ(StatCurrent().conn.load(), 0) << "the final report clears the totals";
  EXPECT_EQ(StatCurrent().flvCDNRecveiveTime.load(), 0);
  EXPECT_EQ(StatCurrent().playerState.load(), 0);
}

}  // namespace
}  // namespace front
