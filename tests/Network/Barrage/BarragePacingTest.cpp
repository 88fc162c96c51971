// Pacing on the manual clock: the 0.02 s tick, 6 lines per tick, 51 per window, and the
// alignment clock that holds a line back until the video reaches its time.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Network/Barrage/BarrageRecorder.h"

namespace {

class BarragePacingTest : public ::testing::Test {
protected:
    BarrageWorld world;
    BarrageTool& tool() { return *world.tool; }
    size_t delivered() const { return world.recorder->of("barrage").size(); }

    void queue(int n, double recvTime = 0) {
        for (int i = 0; i < n; ++i) {
            KXChatMessage m;
            m.text = "line " + std::to_string(i);
            m.recvTime = recvTime;
            tool().addBarrage(m);
        }
    }
};

TEST_F(BarragePacingTest, SixPerTickUntilTheWindowHoldsThenFlowsAgain) {
    tool().startTimer();
    queue(100);
    // The timer fires once at start (empty queue then), then every 20 ms.
    std::vector<size_t> perTick;
    for (int tick = 1; tick <= 9; ++tick) {
        size_t before = delivered();
        world.loop().advance(20);
        perTick.push_back(delivered() - before);
    }
    EXPECT_EQ(perTick, (std::vector<size_t>{6, 6, 6, 6, 6, 6, 6, 6, 3}));
    EXPECT_EQ(delivered(), 51u);

    // The window of a little over a second holds the rest back ...
    world.loop().advance(1000 - 9 * 20);
    EXPECT_EQ(delivered(), 51u);
    // ... and once it has passed, lines flow again at 6 per tick, in arrival order.
    world.loop().advance(60);
    EXPECT_GT(delivered(), 51u);
    EXPECT_LE(delivered(), 51u + 12);
    world.loop().advance(2000);
    ASSERT_EQ(delivered(), 100u);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(world.recorder->of("barrage")[i].text, "line " + std::to_string(i));
}

TEST_F(BarragePacingTest, LinesWithoutADelegateMethodStillLeaveAndCount) {
    struct Mute : KXBarrageDelegate {};
    auto mute = std::make_shared<Mute>();
    tool().setBarrageDelegate(mute);
    tool().startTimer();
    queue(60);
    world.loop().advance(200);
    EXPECT_EQ(tool().barragePool.size(), 60u - 51u);
    EXPECT_EQ(tool().curPerSecend, 51);
}

TEST_F(BarragePacingTest, RestartDropsQueuedLinesAndKeepsTheWindow) {
    tool().startTimer();
    queue(10);
    world.loop().advance(40);
    tool().stopTimer();
    queue(5);
    world.loop().advance(1000);
    EXPECT_EQ(delivered(), 10u);  // nothing leaves while stopped
    EXPECT_EQ(tool().barragePool.size(), 5u);
    int64_t counted = tool().curPerSecend;
    tool().startTimer();
    EXPECT_TRUE(tool().barragePool.empty());
    EXPECT_EQ(tool().curPerSecend, counted);
}

TEST_F(BarragePacingTest, QueueIsBoundedByDroppingTheOldest) {
    queue(int(BarrageTool::kMaxBarragePool) + 5);
    EXPECT_EQ(tool().barragePool.size(), BarrageTool::kMaxBarragePool);
    EXPECT_EQ(tool().barragePool.front().text, "line 5");
}

TEST_F(BarragePacingTest, AlignmentClockReadings) {
    const double now = BarrageTool::now();
    struct Case {
        double offset;    // stamp - now given to setBeganTimeStamp
        double expected;  // clock - now, or NAN for -1
    } cases[] = {
        {-10, 0},        // unset: the clock reads now
        {100, 100},      // accepted
        {400, NAN},      // accepted, but too far ahead to use
        {700, 0},        // unset again
        {0, 0},
    };
    for (const auto& c : cases) {
        tool().setBeganTimeStamp(now + c.offset);
        double clock = tool().getCurrentTimeStamp();
        if (std::isnan(c.expected)) {
            EXPECT_EQ(clock, -1) << c.offset;
        } else {
            EXPECT_DOUBLE_EQ(clock - now, c.expected) << c.offset;
        }
    }
    tool().setBeganTimeStamp(now + 100);
    world.loop().advance(5000);
    EXPECT_DOUBLE_EQ(tool().getCurrentTimeStamp(), BarrageTool::now() + 100);
}

TEST_F(BarragePacingTest, LineAheadOfTheVideoWaitsAtTheHeadAndBlocksTheRest) {
    const double now = BarrageTool::now();
    tool().setBeganTimeStamp(now + 100);
    tool().startTimer();
    queue(1, now + 105);  // 5 s ahead of the video
    queue(3);             // no time: would pass at once, but waits behind the head
    world.loop().advance(4900);
    EXPECT_EQ(delivered(), 0u);
    world.loop().advance(200);
    EXPECT_EQ(delivered(), 4u);

    // Without a usable clock, or far ahead of it, nothing waits.
    EXPECT_TRUE(BarrageTool::mayDeliver(now + 50, -1));
    EXPECT_TRUE(BarrageTool::mayDeliver(now + 50, 0));
    EXPECT_TRUE(BarrageTool::mayDeliver(0, now));
    EXPECT_TRUE(BarrageTool::mayDeliver(now + 31, now));
    EXPECT_FALSE(BarrageTool::mayDeliver(now + 29, now));
}

}  // namespace
