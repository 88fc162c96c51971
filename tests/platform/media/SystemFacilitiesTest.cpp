// Volume, brightness and the audio session as the gesture view uses them.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Screen.h"
#include "platform/media/SystemVolume.h"

namespace media {
namespace {

TEST(SystemVolumeTest, ChangesAreClampedAndAnnouncedOnTheMainLoopOncePerChange) {
    base::RunLoop::resetMain();
    // The volume belongs to a shared object and may hold any value from before. It is set to a
    // known one and its notification is delivered before the observer exists, so heard starts
    // empty.
    SystemVolume::shared().setVolume(0.5);
    base::RunLoop::main().runUntilIdle();
    std::vector<double> heard;
    auto id = base::NotificationCenter::defaultCenter().addObserver(
        kSystemVolumeDidChangeNotification,
        [&](const base::Notification& n) { heard.push_back(n.userInfo[kSystemVolumeUserInfoKey].asDouble()); });

    // A pan hands unclamped values over: 100 points up from 0.5 is 1.5.
    struct Case { double set, expect; };
    for (Case c : std::vector<Case>{{0.8, 0.8}, {1.5, 1.0}, {-0.2, 0.0}}) {
        SystemVolume::shared().setVolume(c.set);
        EXPECT_DOUBLE_EQ(SystemVolume::shared().volume(), c.expect);
    }
    SystemVolume::shared().setVolume(0.0);  // no change: nothing posted
    // NaN can be neither clamped nor ordered, so it must be ignored: the list below ends with the
    // 0.0 of the third case.
    SystemVolume::shared().setVolume(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(heard.empty());  // delivered by the main loop, not on the caller's stack
    base::RunLoop::main().runUntilIdle();
    // Three changes made before the loop ran arrive as three notifications, each with its own
    // clamped value, not merged into the last.
    EXPECT_EQ(heard, (std::vector<double>{0.8, 1.0, 0.0}));
    // The observer writes to the local heard by reference, so it must be removed before the test
    // returns.
    base::NotificationCenter::defaultCenter().removeObserver(id);
}

TEST(ScreenTest, BrightnessIsClamped) {
    // One value inside the range 0 to 1 and one beyond each end.
    for (auto [set, expect] : std::vector<std::pair<double, double>>{{0.96, 0.96}, {2.0, 1.0}, {-1.0, 0.0}}) {
        Screen::main().setBrightness(set);
        EXPECT_DOUBLE_EQ(Screen::main().brightness(), expect);
    }
}

TEST(AudioSessionTest, KeepsCategoryAndActivationAndRefusesUnknownCategories) {
    AudioSession& session = AudioSession::sharedInstance();
    EXPECT_TRUE(session.setCategory(kAudioSessionCategoryPlayback));
    EXPECT_TRUE(session.setActive(true));
    std::string error;
    // A refused category fills in the error and leaves both the earlier category and the
    // activation as they were.
    EXPECT_FALSE(session.setCategory("bogus", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(session.category(), kAudioSessionCategoryPlayback);
    EXPECT_TRUE(session.isActive());
}

}  // namespace
}  // namespace media
