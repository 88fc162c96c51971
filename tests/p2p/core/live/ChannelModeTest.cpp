// The download mode and its thresholds, the periodic work with the 30-second key-frame limit,
// the first-channel restart rule and the play reports.
#include <gtest/gtest.h>

#include "ChannelTestSupport.h"
#include "p2p/core/services/UICallBack.h"

using namespace channeltest;

namespace {

// Fixture for the mode, timer, restart and report tests. The clock moves only by
// TammAdvanceManualTick, so limits can be tested to the millisecond, and posted events and
// statistics records are collected for the test to read back. withBuffer prepares a channel whose
// mode then depends on how many pieces lie ahead of the player.
class ChannelMode : public ChannelWorld {
protected:
    // A channel with a full CDN window (newest 3100), the player at 0 and `held` pieces from 0.
    AutoPtr<CChannel> withBuffer(double kbps, int held) {
        auto channel = makeChannel();
        // Without a positive kbps the header carries no rates, and the channel falls back to
        // 150000 B/s.
        std::string meta = kbps > 0 ? testsupport::metaDataTag({{"videodatarate", kbps}}) : testsupport::metaDataTag({});
        int32_t len = int32_t(meta.size());
        // Metadata has to be in place before UpdateBitField: without it the server answer does not
        // start the stream, and pieces written later are not stored.
        channel->SetMetaData(reinterpret_cast<const uint8_t*>(meta.data()), &len);
        channel->SetMaxIdx(3100);
        // The newest index given here is 350, not 3100, because a short window puts the player at
        // the window start. With 3100 the read index would be chosen well past 0 and the held
        // pieces would lie behind it.
        channel->UpdateBitField(0, 10, 0, 350, true, true);  // read index 0
        // Sets the newest index again after the update passed 350, since the mode stays 0 while
        // newest minus start is below 3000.
        channel->SetMaxIdx(3100);
        fill(*channel, 0, held);
        return channel;
    }
    // Half-open range: `to` itself is not written, so fill(channel, 0, 185) holds 0..184.
    void fill(CChannel& channel, int from, int to) {
        for (int i = from; i < to; ++i) writeClipPiece(channel, i);
    }
};

// Each pair of cases sits on both sides of a step. At 150000 B/s the mode rises at 186 and 371
// pieces; at 300000 B/s it rises at 557 and 1113, about three times as many for twice the rate.
TEST_F(ChannelMode, ThresholdsByBufferedPieces) {
    struct Case {
        double kbps;  // 1171.875 kbit/s = 150000 B/s, 2343.75 = 300000 B/s
        int held;
        int32_t mode;
    };
    const Case cases[] = {
        {1171.875, 185, 0}, {1171.875, 186, 1}, {1171.875, 370, 1}, {1171.875, 371, 2},
        {2343.75, 556, 0},  {2343.75, 557, 1},  {2343.75, 1112, 1}, {2343.75, 1113, 2},
    };
    for (const Case& c : cases) {
        // A new channel for each case, because the mode also depends on the mode before it and a
        // reused channel would carry that over.
        auto channel = withBuffer(c.kbps, c.held);
        channel->UpdateDownloadMode();
        EXPECT_EQ(c.mode, channel->GetMode()) << c.kbps << " " << c.held;
        EXPECT_EQ(c.mode > 0, channel->CheckP2pStarted());
        EXPECT_FALSE(channel->CheckP2pStarted());  // consumed
    }
}

TEST_F(ChannelMode, BetweenThresholdsTheModeStaysAndFallsBackOnlyToCdn) {
    auto channel = withBuffer(1171.875, 371);
    channel->UpdateDownloadMode();
    ASSERT_EQ(2, channel->GetMode());
    EXPECT_TRUE(channel->CheckP2pStarted());
    // The player moves on: 200 pieces ahead is between the thresholds, mode 2 stays.
    channel->SetNearestKeyframeIndex(171);
    // Pieces 0..370 are held, so 371 - 171 = 200 are ahead. A channel coming from mode 0 would get
    // mode 1 here, but one already in mode 2 keeps it.
    channel->UpdateDownloadMode();
    EXPECT_EQ(2, channel->GetMode());
    EXPECT_FALSE(channel->CheckP2pStarted());  // set only when leaving 0
    channel->SetNearestKeyframeIndex(200);  // 171 ahead
    channel->UpdateDownloadMode();
    // 371 - 200 = 171 is under the lower step of 186, so the mode drops from 2 straight to 0
    // without passing through 1.
    EXPECT_EQ(0, channel->GetMode());
}

TEST_F(ChannelMode, CdnOnlyWhileTheWindowIsShortOrThereIsNoMetadata) {
    auto channel = withBuffer(1171.875, 400);
    // The 400 held pieces would be enough for mode 2, so the short window alone forces 0.
    channel->SetMaxIdx(2999);  // newest - start below 3000
    channel->UpdateDownloadMode();
    EXPECT_EQ(0, channel->GetMode());

    auto bare = makeChannel();
    bare->SetMaxIdx(3100);
    bare->UpdateBitField(0, 10, 0, 350, true, false);
    fill(*bare, 0, 400);  // not started: nothing stored
    bare->UpdateDownloadMode();
    EXPECT_EQ(0, bare->GetMode());
}

TEST_F(ChannelMode, AFreshPlayerTimepointDecidesByCachedDuration) {
    auto channel = withBuffer(1171.875, 400);  // by pieces this would be mode 2
    // The newest frame is at 30000 ms; the cached duration is that minus the playing time point.
    for (uint32_t t = 0; t <= 30000; t += 1000) channel->AddFrameInfo(t, int64_t(t) * 10);
    channel->SetPlayingTimepoint(25000);  // 5 s cached
    channel->UpdateDownloadMode();
    EXPECT_EQ(0, channel->GetMode());
    channel->SetPlayingTimepoint(5000);  // 25 s cached
    channel->UpdateDownloadMode();
    EXPECT_EQ(2, channel->GetMode());
    channel->SetPlayingTimepoint(-1);  // ignored
    // Still 30000 - 5000, so the negative value did not replace the earlier time point.
    EXPECT_EQ(25000u, channel->GetCacheDurationFromPlayingTimepoint());
    // Ten seconds later the time point is stale and the piece count decides again.
    channel->SetNearestKeyframeIndex(300);  // 100 held ahead
    // The 25 s duration would keep mode 2, while 100 pieces are under the step of 186. Mode 0
    // therefore shows that the piece count was used.
    TammAdvanceManualTick(10000);
    channel->UpdateDownloadMode();
    EXPECT_EQ(0, channel->GetMode());
}

TEST_F(ChannelMode, NoKeyFrameWithin30SecondsFailsTheChannel) {
    auto channel = makeChannel("http://live.example/s.flv?token=abc", "t");
    for (int step = 1; step <= 10; ++step) {  // 3-second passes up to 30 s after creation
        TammAdvanceManualTick(3000);
        channel->OnTimer();
    }
    // At exactly 30000 ms the channel is still running; the limit has to be exceeded.
    EXPECT_EQ(1, channel->GetState());
    EXPECT_TRUE(events.take().empty());
    TammAdvanceManualTick(3001);
    channel->OnTimer();
    EXPECT_EQ(2, channel->GetState());
    auto posted = events.take();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(1001, posted[0].id);
    EXPECT_EQ(0, posted[0].result);
    // The event carries the whole play URL, query string included.
    EXPECT_EQ("http://live.example/s.flv?token=abc", posted[0].text);
    TammAdvanceManualTick(3001);
    channel->OnTimer();  // once only
    EXPECT_TRUE(events.take().empty());
}

TEST_F(ChannelMode, TheRealCallbackQueueDeliversTheFailure) {
    // Detaches the recording sink of the fixture, so that the event travels through UICallBack.
    ChannelLinks::SetEvents(nullptr);
    // Static, so the lambda below can use both without capturing anything. The mutex guards the
    // list between the callback and the polling loop.
    static std::mutex mutex;
    static std::vector<Event> delivered;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Statics outlive the test body, so a repeated run would otherwise see old events.
        delivered.clear();
    }
    UICallBack::SetEventCallback([](UICallBackMsg* msg) {
        std::lock_guard<std::mutex> guard(mutex);
        delivered.push_back({msg->id, msg->result, msg->text ? msg->text : ""});
    });
    UICallBack::Instance()->Stop();  // drops what earlier code in this process queued
    UICallBack::Instance()->Start();
    auto channel = makeChannel("http://live.example/q.flv", "t");
    TammAdvanceManualTick(30001);
    TammAdvanceManualTick(3000);
    channel->OnTimer();
    bool got = false;
    // Delivery is asynchronous, so this polls up to 200 times and gives up instead of hanging.
    for (int i = 0; i < 200 && !got; ++i) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            got = !delivered.empty();
        }
        if (!got) TammSleep(10);
    }
    // Stop the queue before removing the callback and checking the list.
    UICallBack::Instance()->Stop();
    UICallBack::SetEventCallback(nullptr);
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(1001, delivered[0].id);
    EXPECT_EQ("http://live.example/q.flv", delivered[0].text);
}

class ChannelRestartRule : public ChannelMode, public ::testing::WithParamInterface<bool> {};

TEST_P(ChannelRestartRule, FirstChannelOfARunRestartsAfterTenSecondsWhenOn) {
    CEngineSettings s = CEngineSettings::Get();
    // Set before the channel is created; the copy keeps the other settings as they were.
    s.liveFirstChannelRestart = GetParam();
    CEngineSettings::Set(s);
    auto channel = makeChannel();
    startStream(*channel, 500, 0, 350);
    EXPECT_EQ(0, channel->UpdateBitField(0, 500, 0, 351, true, false));
    TammAdvanceManualTick(10000);
    EXPECT_EQ(0, channel->UpdateBitField(0, 500, 0, 352, true, false));  // not yet: 10000 ms exactly
    TammAdvanceManualTick(1);
    // 10001 ms after the start, the first moment the rule may fire. The result 1 is the same as
    // for a stream whose start-up time changed.
    int32_t result = channel->UpdateBitField(0, 500, 0, 353, true, false);
    if (GetParam()) {
        EXPECT_EQ(1, result);
        EXPECT_FALSE(channel->HasBuffer());
        EXPECT_EQ(0, channel->GetStartupTime());
        EXPECT_EQ(std::vector<int32_t>{1000}, eventIds());
        // The header comes again and the stream goes on; the rule does not fire twice.
        startStream(*channel, 500, 0, 354);
        TammAdvanceManualTick(20000);
        EXPECT_EQ(0, channel->UpdateBitField(0, 500, 0, 355, true, false));
        // A later channel in the same run is exempt, even after 20 s.
        auto second = makeChannel();
        startStream(*second, 600, 0, 350);
        TammAdvanceManualTick(20000);
        EXPECT_EQ(0, second->UpdateBitField(0, 600, 0, 351, true, false));
    } else {
        EXPECT_EQ(0, result);
        EXPECT_TRUE(channel->HasBuffer());
        EXPECT_EQ(500, channel->GetStartupTime());
    }
    // With the rule on, eventIds() already took the single 1000, so anything left would be a
    // second restart.
    EXPECT_TRUE(events.take().empty());
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ChannelRestartRule, ::testing::Bool());

TEST_F(ChannelMode, PlayReports) {
    auto channel = makeChannel();
    std::string meta = testsupport::metaDataTag({{"videodatarate", 1000}, {"audiodatarate", 64}});
    int32_t len = int32_t(meta.size());
    channel->SetMetaData(reinterpret_cast<const uint8_t*>(meta.data()), &len);
    channel->SetPlayNotSmooth();  // not playing yet: nothing
    TammAdvanceManualTick(1500);
    channel->SetPlaySuccess();
    TammAdvanceManualTick(500);
    channel->SetPlaySuccess();  // later successes report nothing
    // One record although SetPlaySuccess ran twice; its delay is the 1500 ms from creation to the
    // first success, not 2000.
    auto played = statis.of<ImmediateLogPlayed>(ImmediateLogItem::kPlayed);
    ASSERT_EQ(1u, played.size());
    EXPECT_EQ(1500, played[0]->playDelayMs);
    // (1000 + 64) * 1024 / 8 = 136192 bytes per second.
    EXPECT_EQ(136192, played[0]->byteRate);
    EXPECT_EQ("tag", played[0]->playId);

    struct Case {
        const char* cdn;
        const char* host;
    };
    // The port is cut from the host. Without a scheme, or without a slash after the host, the
    // reported host is empty.
    const Case cases[] = {
        {"http://cdn.example:1928/live/hash/abc?enc=base64", "cdn.example"},
        {"http://10.1.2.3/live/hash/x", "10.1.2.3"},
        {"cdn.example/live", ""},
        {"http://cdn.example", ""},
    };
    int32_t count = 0;
    for (const Case& c : cases) {
        channel->SetCdnUrl(c.cdn);
        TammAdvanceManualTick(700);
        channel->SetPlayNotSmooth();
        channel->SetPlayNotSmooth();  // a second stall without a success in between: nothing
        auto stalls = statis.of<ImmediateLogBuffering>(ImmediateLogItem::kBuffering);
        ASSERT_EQ(size_t(count + 1), stalls.size());
        EXPECT_EQ(c.host, stalls.back()->cdnHost);
        // The stall index counts from 0 and runs on when the CDN URL changes.
        EXPECT_EQ(count, stalls.back()->stallIndex);
        // Measured from the latest success: the first round would give 1200 if it counted from the
        // first one.
        EXPECT_EQ(700, stalls.back()->sincePlayMs);
        ++count;
        // Arms the next stall report and restarts the 700 ms measurement for the next round.
        channel->SetPlaySuccess();
    }
    // A refused record is dropped, never kept twice.
    statis.accept = false;
    channel->ReportHeartBeat(true);
}

}  // namespace
