#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/CCommunicatOC.h"

#include <gtest/gtest.h>

#include <json/writer.h>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/global/ChannelPlayInfoManager.h"
#include "p2p/front/jni/global/StreamFailureHistory.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "tests/p2p/front/jni/NativeP2PNew/EntryTestSupport.h"
#include "tools/standin/FrontPlayInfo.h"

namespace front {
namespace {

using entrytest::AppLog;
using C = CCommunicatOC;

class CCommunicatOCTest : public ::testing::Test {
 protected:
  CCommunicatOCTest() {
    CCommunicatOC::resetForTesting();
    ClientSettings::resetForTesting();
    CCommunicatOC::setNotificationHook(app.hook());
    CCommunicatOC::setPipePath("/tmp/docs/PlayFile");
  }
  ~CCommunicatOCTest() override { CCommunicatOC::resetForTesting(); }

  void storeBlocks() { CCommunicatOC::setRequestBlocks(app.block("available"), app.block("unavailable")); }

  AppLog app;
};

TEST_F(CCommunicatOCTest, ReadyCallsTheAvailableBlockOnceThenOnlyNotifies) {
  storeBlocks();
  EXPECT_EQ(cDispatchStatusEvent(1), 0);
  EXPECT_EQ(cDispatchStatusEvent(1), 0);
  EXPECT_EQ(app.names(), (std::vector<std::string>{"available", C::kRequestSuccessNotification,
                                                   C::kRequestSuccessNotification}));
  Json::Value dict(Json::objectValue);
  dict[C::kStreamPathKey] = "/tmp/docs/PlayFile";
  for (const auto& e : app.entries()) {
    EXPECT_EQ(e.object, dict) << e.what;
    if (e.what != "available") {
      EXPECT_EQ(e.noteObject, "123456");
    }
  }
  EXPECT_FALSE(CCommunicatOC::hasRequestBlocks());
}

TEST_F(CCommunicatOCTest, FailuresCallTheUnavailableBlockEachTimeOrNotify) {
  storeBlocks();
  for (int code : {100, 103, 104, 105, 106, 107}) EXPECT_EQ(cDispatchStatusEvent(code), 0) << code;
  EXPECT_EQ(app.count("unavailable"), 6u);
  for (const auto& e : app.entries()) EXPECT_TRUE(e.object.isNull());
  EXPECT_TRUE(CCommunicatOC::hasRequestBlocks());

  // Only one block stored counts as none.
  CCommunicatOC::setRequestBlocks(nullptr, app.block("unavailable"));
  cDispatchStatusEvent(105);
  EXPECT_EQ(app.count("unavailable"), 6u);
  ASSERT_EQ(app.count(C::kRequestFailNotification), 1u);
  EXPECT_FALSE(app.entries().back().hasNoteObject);
}

TEST_F(CCommunicatOCTest, CachingCodesNotifyAndOtherCodesDoNothing) {
  storeBlocks();
  EXPECT_EQ(cDispatchStatusEvent(108), 0);
  EXPECT_EQ(cDispatchStatusEvent(109), 0);
  EXPECT_EQ(app.names(), (std::vector<std::string>{C::kStartCachingNotification, C::kCachingDidFinishNotification}));
  for (int code : {0, 2, 3, 101, 102, 110, 7, -1}) EXPECT_EQ(cDispatchStatusEvent(code), code);
  EXPECT_EQ(app.entries().size(), 2u);
  EXPECT_TRUE(CCommunicatOC::hasRequestBlocks());
}

TEST_F(CCommunicatOCTest, NothingIsDeliveredWhileStopping) {
  storeBlocks();
  ClientSettings::stopFlag().store(1);
  for (int code : {1, 100, 105, 108, 109}) cDispatchStatusEvent(code);
  EXPECT_TRUE(app.entries().empty());
  EXPECT_TRUE(CCommunicatOC::hasRequestBlocks());
}

TEST_F(CCommunicatOCTest, PlayerBlocksReadMinusOneWhenUnset) {
  EXPECT_EQ(getPlayerCurrentPosition(), -1.0);
  EXPECT_EQ(getPlayerCacheDuration(), -1.0);
  CCommunicatOC::setPositionBlock([] { return 12.5; });
  CCommunicatOC::setCacheDurationBlock([] { return 3.0; });
  EXPECT_EQ(getPlayerCurrentPosition(), 12.5);
  EXPECT_EQ(getPlayerCacheDuration(), 3.0);
  CCommunicatOC::clearBlocks();
  EXPECT_EQ(getPlayerCurrentPosition(), -1.0);
  EXPECT_EQ(getPlayerCacheDuration(), -1.0);
}

TEST_F(CCommunicatOCTest, SourceSwitchesAreDebouncedAndRecordTheStream) {
  StatResetForTesting();
  ChannelPlayInfoManager::resetForTesting();
  StreamFailureHistory::instance().clear();
  std::string reply = Json::FastWriter().write(standin::FrontPlayInfo::samplePlayInfo("127.0.0.1:1/c/", "s1"));
  ChannelPlayInfoManager info(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  ASSERT_GE(info.chooseStream(), 0);
  ASSERT_EQ(ChannelPlayInfoManager::currentStreamSid(), "s1");

  // Starts far from zero: the first switch of the process must count whatever the clock says.
  double t = 0.5;
  CCommunicatOC::setSwitchClock([&t] { return t; });
  struct Step {
    double at;
    int reason;
    int64_t blk;  // play_blk after the step
  };
  const Step plan[] = {{0.5, 6, 1}, {2.5, 6, 1}, {4.6, 5, 2}, {7.5, 5, 2}, {7.7, 3, 3}};
  for (const Step& s : plan) {
    t = s.at;
    ReportSourceSwitch(s.reason);
    EXPECT_EQ(StatCurrent().play_blk.load(), s.blk) << "at " << s.at;
  }
  EXPECT_EQ(StatCurrent().tsFailedSwitch.load(), 1);
  EXPECT_EQ(StatCurrent().m3u8ExcepSwitch.load(), 1);
  EXPECT_EQ(StatCurrent().m3u8FailedSwitch.load(), 1);
  // Switches tell the app nothing; the stream is in the failure history once.
  EXPECT_TRUE(app.entries().empty());
  auto records = StreamFailureHistory::instance().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].sid, "s1");
  EXPECT_EQ(records[0].ssrc, "s1-src");
  ChannelPlayInfoManager::resetForTesting();
  StreamFailureHistory::instance().clear();
  StatResetForTesting();
}

}  // namespace
}  // namespace front
