// A task's traffic windows, limits and heartbeat on the engine's manual clock.
#include <gtest/gtest.h>

#include <climits>

#include "p2p/core/base/thread.h"
#include "p2p/core/tasks/TaskTraffic.h"

namespace {

class Traffic : public ::testing::Test {
protected:
    void SetUp() override { TammUseManualTick(1000000); }
    void TearDown() override { TammSetTickSource(nullptr); }
};

TEST_F(Traffic, SpeedsNeverGoNegativeNorWrap) {
    TaskTraffic t;
    t.AddDownload(9, TaskTraffic::kCdn, false, false);
    EXPECT_EQ(0u, t.GetDownSpeed());
    t.AddDownload(-59, TaskTraffic::kCdn, false, false);  // the window expired more than it took
    EXPECT_EQ(0u, t.GetDownSpeed());
    // Far more than 2^31 bytes in the window: the speed is not a wrapped negative number.
    TaskTraffic big;
    for (int i = 0; i < 3; ++i) big.AddDownload(INT32_MAX, TaskTraffic::kOtherPeer, false, true);
    EXPECT_EQ(uint32_t(3ll * INT32_MAX / 10), big.GetDownSpeed());
    big.AddUpload(-5);
    EXPECT_EQ(0u, big.GetUpSpeed());
    // Negative counts move only the window.
    EXPECT_EQ(3ull * INT32_MAX, big.ReceivedFromPeers());
    big.AddDownload(-100, TaskTraffic::kOtherPeer, true, true);
    EXPECT_EQ(3ull * INT32_MAX, big.ReceivedFromPeers());
    EXPECT_EQ(0u, big.Mode4Bytes());
}

TEST_F(Traffic, PacingSpacesMessagesAndRestartsAfterAnIdleSpell) {
    TaskTraffic t;
    EXPECT_FALSE(t.HasDownLimit());
    EXPECT_TRUE(t.SetDownLimit(8));
    EXPECT_FALSE(t.SetDownLimit(8));  // the same limit again changes nothing
    EXPECT_EQ(1025u, t.DownloadInterval());
    const uint64_t now = TammGetTickCount();
    for (int i = 0; i < 4; ++i) t.PaceDownload(0);
    EXPECT_EQ(now + 4100, t.NextDownloadTime());
    EXPECT_TRUE(t.IsDownloadPaced());
    TammAdvanceManualTick(4100);
    EXPECT_FALSE(t.IsDownloadPaced());
    // Ten seconds without a charge: the old schedule is dropped.
    TammAdvanceManualTick(10000);
    t.PaceDownload(0);
    EXPECT_EQ(TammGetTickCount() + 1025, t.NextDownloadTime());
    // A message size of its own sets the interval; no limit, no pacing.
    TaskTraffic up;
    up.PaceUpload(16000);
    EXPECT_FALSE(up.IsUploadPaced());
    up.SetUpLimit(16);
    up.PaceUpload(0);
    EXPECT_EQ(TammGetTickCount() + 1000, up.NextUploadTime());
    up.SetUpLimit(0);
    EXPECT_FALSE(up.IsUploadPaced());
}

TEST_F(Traffic, HeartbeatStepsByState) {
    TaskTraffic t;
    TaskTraffic::Beat beat;
    // Running: at most every 60 s.
    t.AddDownload(4096, TaskTraffic::kCdn, false, false);
    EXPECT_FALSE(t.TakeHeartbeat(1, beat));
    TammAdvanceManualTick(60000);
    EXPECT_FALSE(t.TakeHeartbeat(1, beat));
    TammAdvanceManualTick(1);
    ASSERT_TRUE(t.TakeHeartbeat(1, beat));
    EXPECT_EQ(4096u, beat.cdn);
    EXPECT_EQ(0, beat.sequence);
    // Stopped with nothing pending: none.
    EXPECT_FALSE(t.TakeHeartbeat(3, beat));
    // Paused with only uploaded bytes: the 60-second rule.
    t.AddUpload(2048);
    EXPECT_FALSE(t.TakeHeartbeat(2, beat));
    TammAdvanceManualTick(60001);
    ASSERT_TRUE(t.TakeHeartbeat(2, beat));
    EXPECT_EQ(2048u, beat.upload);
    EXPECT_EQ(1, beat.sequence);
    // Paused with received bytes: at once, by source.
    t.AddDownload(100, TaskTraffic::kMiner, false, true);
    t.AddDownload(200, TaskTraffic::kOtherPeer, false, true);
    t.AddDownload(300, TaskTraffic::kOtherPeer, false, false);  // a peer gone from the table
    ASSERT_TRUE(t.TakeHeartbeat(2, beat));
    EXPECT_EQ(100u, beat.miner);
    EXPECT_EQ(500u, beat.other);
    EXPECT_EQ(0u, beat.cdn);
    EXPECT_EQ(300u, t.ReceivedFromPeers());
    // Stopped with something pending: at once; the counters are then clear.
    t.AddUpload(1);
    ASSERT_TRUE(t.TakeHeartbeat(3, beat));
    EXPECT_FALSE(t.TakeHeartbeat(3, beat));
    EXPECT_FALSE(t.TakeHeartbeat(7, beat));
}

TEST_F(Traffic, AClockThatDoesNotMoveNeverMakesAHeartbeatDue) {
    TaskTraffic t;
    TaskTraffic::Beat beat;
    // The heartbeat time is "now" at creation; a source that reads earlier (another clock
    // installed meanwhile) is not taken as 2^64 ms passed.
    TammUseManualTick(10);
    EXPECT_FALSE(t.TakeHeartbeat(1, beat));
}

}  // namespace
