/*
 * Drives the entry class through its static functions and judges it by what an app would see: the
 * blocks and notifications kept in an AppLog, the bytes that come out of the pipe, and how long a
 * call takes. The servers run on loopback, so a test scripts their answers first, then opens a
 * play, waits on the log or the pipe, and closes. Settings, hooks and server addresses are
 * process-wide, which is why they are reset around a test and why a play must be closed before the
 * log its blocks write to goes away.
 */
#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ROZazeroD2U.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "p2p/front/jni/global/FrontServers.h"
#include "tests/p2p/front/jni/NativeP2PNew/EntryTestSupport.h"
#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"

namespace front {
namespace {

using entrytest::AppLog;
using flvtest::FlvWorld;
using flvtest::PipeReader;
using C = CCommunicatOC;
using Clock = std::chrono::steady_clock;

constexpr const char* kUrl = "rtmp://live.example/app/korvel?token=a b";

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

P2PSessionOptions fastSession() {
  P2PSessionOptions o;
  o.timing = {0.3, 0.05, 0.3, 5};
  return o;
}

// The stand-in's play-information server, front configuration and FLV CDN on loopback; the entry
// class pointed at them with short timings; the app's blocks and notifications logged.
class ROZazeroD2UTest : public ::testing::Test {
 protected:
  ROZazeroD2UTest() {
    ROZazeroD2U::resetForTesting();
    ClientSettings::resetForTesting();
    std::string base = "http://127.0.0.1:" + std::to_string(world.standin.service().httpPort());
    FrontServers::setPlayInfoBase(base);
    FrontServers::setConfBase(base);
    StatSetReportUrl((base + "/ZivuvI2RUziroriRud/RealTimeReport").c_str());
    ROZazeroD2U::setSessionOptions(fastSession(), FlvWorld::fastOptions());
    ROZazeroD2U::setNotificationHook(app.hook());
    world.cdn->setLive({0x2000, 40, 0});
    playInfo = world.standin.service().feature<standin::FrontPlayInfo>("frontplayinfo");
    playInfo->setPlayInfo(standin::FrontPlayInfo::samplePlayInfo(world.cdn->hostKey(), FlvWorld::kSid));
    // The entry installs the pipe writer and the hooks itself at each open.
    PipeWriter::installFactory(nullptr);
  }
  ~ROZazeroD2UTest() override {
    ROZazeroD2U::resetForTesting();
    FrontServers::resetForTesting();
    EXPECT_TRUE(StatWaitForReportThreads(10000));
  }

  // The blocks keep a pointer to `log`, so it must outlive the play. A log local to a test body
  // dies before the fixture's destructor runs, too late for the reset there to help.
  void open(AppLog& log) {
    ROZazeroD2U::creatP2PWithContentPath(kUrl, log.block("available"), log.block("unavailable"));
  }

  FlvWorld world;
  std::shared_ptr<standin::FrontPlayInfo> playInfo;
  AppLog app;
};

TEST_F(ROZazeroD2UTest, OpenCallsTheAvailableBlockAndThePipeCarriesTheStream) {
  open(app);
  ASSERT_TRUE(app.waitFor("available", 1, 10000)) << ::testing::PrintToString(app.names());
  ASSERT_TRUE(app.waitFor(C::kRequestSuccessNotification, 1, 2000));

  Json::Value dict(Json::objectValue);
  dict[C::kStreamPathKey] = FifoWriter::playFilePath();
  // Both entries were waited for above, so the loop is sure to meet them and the comparisons can't
  // be skipped unnoticed.
  for (const auto& e : app.entries()) {
    if (e.what == "available") {
      EXPECT_EQ(e.object, dict);
    }
    if (e.what == C::kRequestSuccessNotification) {
      EXPECT_EQ(e.object, dict);
      EXPECT_EQ(e.noteObject, "123456");
    }
  }
  EXPECT_EQ(app.count("unavailable"), 0u);
  EXPECT_EQ(ClientSettings::playerName(), "Korvel");
  EXPECT_EQ(ClientSettings::model(), ROZazeroD2U::deviceModel());
  // The address reported is the CDN's from the play information, not the one passed to the open.
  EXPECT_EQ(ROZazeroD2U::getRtmpUrl(), "rtmp://" + world.cdn->hostKey() + FlvWorld::kSid);

  // The player opens the path it was given.
  PipeReader reader(dict[C::kStreamPathKey].asString());
  ASSERT_TRUE(reader.open());
  // Further pieces may already be in the pipe, so the first three are compared as a prefix of what
  // was read.
  std::string expected = world.expectedStream(0x2000, 3);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 10000));
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);
  EXPECT_TRUE(flvtest::waitFor([] { return ROZazeroD2U::getPlaytime() > 0.0; }, 5000));
  double play = ROZazeroD2U::getPlaytime(), current = ROZazeroD2U::getCurrentPlayTime();
  EXPECT_LE(current, play);
  // With play at 10.0, for example, current may lie anywhere from 7.0 to 10.0.
  EXPECT_GE(current, play - 2.0 - 1.0);  // one more piece may have gone in between

  // The reader still holds the pipe open here, so the close has to finish with a player attached.
  auto t0 = Clock::now();
  ROZazeroD2U::closeP2P();
  EXPECT_LT(secondsSince(t0), 3.0);
  EXPECT_FALSE(ROZazeroD2U::isPlaying());
  EXPECT_EQ(ROZazeroD2U::getPlaytime(), 0.0);
  EXPECT_EQ(ROZazeroD2U::getRtmpUrl(), "");
}

TEST_F(ROZazeroD2UTest, OpenInstallsTheSourceSwitchReport) {
  open(app);
  ASSERT_TRUE(app.waitFor("available", 1, 10000)) << ::testing::PrintToString(app.names());
  // Far from any earlier switch, so the debounce lets this one count.
  CCommunicatOC::setSwitchClock([] { return 1.0e7; });
  // The counter is shared by the process, so the test compares the difference and not an absolute
  // value.
  int64_t before = StatCurrent().play_blk.load();
  ClientHooks::reportSourceSwitch(6);
  EXPECT_EQ(StatCurrent().play_blk.load(), before + 1);
  ROZazeroD2U::closeP2P();
}

TEST_F(ROZazeroD2UTest, CachingNotificationsFollowThePipeWriter) {
  open(app);
  ASSERT_TRUE(app.waitFor("available", 1, 10000));
  PipeReader reader(FifoWriter::playFilePath());
  // The writer runs dry whenever it has written every piece that has come (at the latest once the
  // CDN's 40 pieces are in, as its edge stands still), and resumes when the next one comes.
  ASSERT_TRUE(app.waitFor(C::kStartCachingNotification, 1, 20000)) << ::testing::PrintToString(app.names());
  // Counted before the edge moves, since the end of the first wait is already in the log. After
  // "finish, start" the count is 1 and the wait below is for the second finish.
  size_t resumesBefore = app.count(C::kCachingDidFinishNotification);
  world.cdn->setLive({0x2000, 40, 100});
  ASSERT_TRUE(app.waitFor(C::kCachingDidFinishNotification, resumesBefore + 1, 20000));
  ROZazeroD2U::closeP2P();
  // Starts and ends alternate, beginning with the end of the wait for the first piece.
  std::string expect = C::kCachingDidFinishNotification;
  for (const auto& e : app.entries()) {
    if (e.what != C::kStartCachingNotification && e.what != C::kCachingDidFinishNotification) continue;
    EXPECT_EQ(e.what, expect);
    // The next expectation follows from the event that came, so a single repeat gives a single
    // failure. In finish, start, start, finish the third entry fails and the fourth matches again.
    expect = e.what == C::kStartCachingNotification ? C::kCachingDidFinishNotification : C::kStartCachingNotification;
    EXPECT_TRUE(e.object.isNull());
    EXPECT_FALSE(e.hasNoteObject);
  }
}

TEST_F(ROZazeroD2UTest, DeadPlayInformationServerCallsTheUnavailableBlock) {
  int deadPort = 0;
  {
    standin::Service::Options o;
    o.features = {"frontplayinfo"};
    testsupport::StandinFixture gone(o);
    // The fixture ends with this scope, which leaves a port that was just in use and now has no
    // listener.
    deadPort = gone.service().httpPort();
  }
  FrontServers::setPlayInfoBase("http://127.0.0.1:" + std::to_string(deadPort));
  open(app);
  ASSERT_TRUE(app.waitFor("unavailable", 1, 10000));
  EXPECT_TRUE(app.entries().front().object.isNull());
  EXPECT_EQ(app.count("available"), 0u);
  // This failure reaches the app through the block alone, with a null object and no fail
  // notification.
  EXPECT_EQ(app.count(C::kRequestFailNotification), 0u);
  // A failure leaves the play and its blocks in place.
  EXPECT_TRUE(ROZazeroD2U::isPlaying());
  EXPECT_TRUE(CCommunicatOC::hasRequestBlocks());
  ROZazeroD2U::closeP2P();
}

TEST_F(ROZazeroD2UTest, CloseEndsAWaitingPlayAtOnceAndForgetsTheBlocks) {
  // Requests that are never answered, with long time-outs: only a teardown ends them.
  P2PSessionOptions slow = fastSession();
  slow.timing = {30.0, 0.05, 30.0, 5};
  ROZazeroD2U::setSessionOptions(slow, FlvWorld::fastOptions());
  for (int i = 0; i < P2PSession::kWorkers; ++i) playInfo->scriptNext({.body = "", .status = 200, .delayMs = 0, .silent = true});
  // Set before the open, so the check below also shows that opening keeps the callback; after the
  // close the position reads -1.0.
  ROZazeroD2U::setPlayerCurrentPositionCB([] { return 5.0; });
  open(app);
  ASSERT_TRUE(flvtest::waitFor(
      [&] { return world.standin.service().requestsTo(standin::FrontPlayInfo::kPlayInfoPath).size() >= 2; }, 5000));
  EXPECT_EQ(getPlayerCurrentPosition(), 5.0);

  auto t0 = Clock::now();
  ROZazeroD2U::closeP2P();
  EXPECT_LT(secondsSince(t0), 2.0);
  EXPECT_TRUE(app.entries().empty()) << ::testing::PrintToString(app.names());
  EXPECT_EQ(getPlayerCurrentPosition(), -1.0);

  // Events from anywhere now find no blocks.
  ClientSettings::stopFlag().store(0);
  // 105 gives the fail notification and 1 the success one. Comparing the whole list also proves
  // that neither block ran, as a block would have logged its own name.
  cDispatchStatusEvent(105);
  cDispatchStatusEvent(1);
  EXPECT_EQ(app.names(), (std::vector<std::string>{C::kRequestFailNotification, C::kRequestSuccessNotification}));
}

TEST_F(ROZazeroD2UTest, SecondOpenEndsTheFirstPlay) {
  P2PSessionOptions slow = fastSession();
  slow.timing = {30.0, 0.05, 30.0, 5};
  ROZazeroD2U::setSessionOptions(slow, FlvWorld::fastOptions());
  for (int i = 0; i < P2PSession::kWorkers; ++i) playInfo->scriptNext({.body = "", .status = 200, .delayMs = 0, .silent = true});
  AppLog first;
  open(first);
  // Waits until all kWorkers requests are in, so the silent answers are used up by the first play.
  // One left over would go to the second play and hold up its request.
  ASSERT_TRUE(flvtest::waitFor(
      [&] {
        return world.standin.service().requestsTo(standin::FrontPlayInfo::kPlayInfoPath).size() >=
               size_t(P2PSession::kWorkers);
      },
      5000));

  ROZazeroD2U::setSessionOptions(fastSession(), FlvWorld::fastOptions());
  auto t0 = Clock::now();
  open(app);
  // The first play's time-outs are 30 s, so an open that waited for its requests to run out would
  // miss this limit by far.
  EXPECT_LT(secondsSince(t0), 2.0);
  ASSERT_TRUE(app.waitFor("available", 1, 10000)) << ::testing::PrintToString(app.names());
  PipeReader reader(FifoWriter::playFilePath());
  std::string expected = world.expectedStream(0x2000, 2);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 10000));
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);
  ROZazeroD2U::closeP2P();
  // The first play's blocks never ran: its teardown sent nothing.
  EXPECT_TRUE(first.entries().empty()) << ::testing::PrintToString(first.names());
  EXPECT_EQ(app.count("unavailable"), 0u);
}

TEST_F(ROZazeroD2UTest, OpenFailsAtOnceWithoutAPipeOrOnTheSimulator) {
  // A documents "folder" that is a file: no pipe can be made in it.
  std::string notAFolder = world.home.path() + "/file";
  { std::ofstream(notAFolder) << "x"; }
  FifoWriter::setDocumentsDir(notAFolder);
  open(app);
  // There is no wait before this check: the block has to run inside the open call itself.
  EXPECT_EQ(app.names(), std::vector<std::string>{"unavailable"});
  EXPECT_FALSE(ROZazeroD2U::isPlaying());
  // Put back so that the next open can't fail for want of a pipe and has the simulator model as
  // its cause.
  FifoWriter::setDocumentsDir(world.home.path());

  AppLog sim;
  ROZazeroD2U::setDeviceModel(ROZazeroD2U::kSimulatorModel);
  open(sim);
  EXPECT_EQ(sim.names(), std::vector<std::string>{"unavailable"});
  EXPECT_FALSE(ROZazeroD2U::isPlaying());
}

// Runs without the fixture, so it resets the client settings itself at both ends. The network
// state is 2 until the wifi state is first set, then 0 with wifi and 1 without.
TEST(ROZazeroD2USettings, ClientInfoWifiDebugAndEscaping) {
  ClientSettings::resetForTesting();
  EXPECT_EQ(ClientSettings::networkState(), 2);
  ROZazeroD2U::setWifiState(true);
  EXPECT_EQ(ClientSettings::networkState(), 0);
  ROZazeroD2U::setWifiState(false);
  EXPECT_EQ(ClientSettings::networkState(), 1);

  ROZazeroD2U::setClientInfo("android", "cid-1", "Pixel", "dev", "partner");
  // Empty arguments leave the earlier values as they were.
  ROZazeroD2U::setClientInfo("", "", "", "", "");
  EXPECT_EQ(ClientSettings::platform(), "android");
  EXPECT_EQ(ClientSettings::clientId(), "cid-1");
  EXPECT_EQ(ClientSettings::model(), "Pixel");
  EXPECT_EQ(ClientSettings::device(), "dev");
  EXPECT_EQ(ClientSettings::playerName(), "partner");

  ROZazeroD2U::playerSetDebug(true);
  EXPECT_EQ(ClientSettings::cookieHeader(), std::string(ClientSettings::fixedCookieText()) + "; debug=110\r\n");
  ROZazeroD2U::playerSetDebug(false);
  EXPECT_EQ(ClientSettings::cookieHeader(), ClientSettings::fixedCookieText());
  ClientSettings::resetForTesting();

  // Letters, digits and "-", ".", "_", "~" pass through; a space becomes %20, not a plus sign.
  // Other text is escaped byte by byte in upper-case hex, so one three-byte UTF-8 character turns
  // into three escapes.
  EXPECT_EQ(ROZazeroD2U::encodeToPercentEscapeString("rtmp://h:1/a?b=c&d=[e]#f g~-._"),
            "rtmp%3A%2F%2Fh%3A1%2Fa%3Fb%3Dc%26d%3D%5Be%5D%23f%20g~-._");
  EXPECT_EQ(ROZazeroD2U::encodeToPercentEscapeString("!*'();@+$,%\xe4\xb8\xad"),
            "%21%2A%27%28%29%3B%40%2B%24%2C%25%E4%B8%AD");
  EXPECT_EQ(ROZazeroD2U::getDispatchNotificationNameWithDispatchStatus(0), "VideoDownloadStatus");
  EXPECT_EQ(ROZazeroD2U::getDispatchNotificationNameWithDispatchStatus(1), "");
  EXPECT_EQ(ROZazeroD2U::getP2PVersion(), "2016041701");
}

}  // namespace
}  // namespace front
