// The player's gesture view: pan direction, brightness and volume by vertical pans, the level
// indicator and its timing, pinch and tap reports.
#include <cmath>

#include "RoomPlayerFixture.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/DeviceTool.h"
#include "platform/media/Screen.h"
#include "platform/media/SystemVolume.h"
#include "platform/ui/TouchDispatcher.h"
#include "room/KXGestureView.h"

namespace {

// Keeps the direction code and drops the points. The codes are 0 for undecided, 1 for horizontal,
// 2 for vertical on the left half and 3 for vertical on the right half.
struct RecordingGestures : KXGestureDelegate {
    std::vector<std::string> calls;
    void gestureTap() override { calls.push_back("tap"); }
    void gestureBeganWithDirection(int32_t d) override { calls.push_back("began " + std::to_string(d)); }
    void gestureMoveTranslation(ui::Point, ui::Point, int32_t d) override { calls.push_back("move " + std::to_string(d)); }
    void gestureEndWithDirection(int32_t d) override { calls.push_back("end " + std::to_string(d)); }
    void gesturePinchWithType(int32_t type) override { calls.push_back("pinch " + std::to_string(type)); }
};

class GestureViewTest : public PlayerAreaTest {
protected:
    void SetUp() override {
        PlayerAreaTest::SetUp();
        // The lambda reads landscape_ each time it is asked, so a test can turn the device after
        // SetUp by changing the member. It captures this, so it must not outlive the fixture.
        CommonFunc::setOrientationProvider([this] { return landscape_; });
        DeviceTool::setVolumeProvider([] { return media::SystemVolume::shared().volume(); });
        // Both levels are set before the view exists. Set later, the volume change would show the
        // indicator and spoil the tests that expect it hidden at first.
        media::SystemVolume::shared().setVolume(0.5);
        media::Screen::main().setBrightness(0.5);
        idle();
        delegate_ = std::make_shared<RecordingGestures>();
        // The view is 400 points wide, so x = 200 divides the brightness half from the volume half
        // in the tests below.
        view_ = KXGestureView::initWithFrame({0, 0, 400, 300}, delegate_);
        root_->addSubview(view_);
    }
    void TearDown() override {
        view_.reset();
        // Takes out the lambda that points at this fixture before the fixture is destroyed.
        CommonFunc::setOrientationProvider(nullptr);
        DeviceTool::setVolumeProvider(nullptr);
        PlayerAreaTest::TearDown();
    }
    // The alpha on screen at this moment, partway through a fade too, where alpha() would already
    // give the end value.
    double indicatorAlpha() const { return view_->volumeView()->presentationAlpha(); }
    std::string icon() const {
        auto image = view_->volumeIcon()->image();
        return image ? image->name() : "";
    }

    // Landscape by default, because the indicator does not appear in portrait.
    bool landscape_ = true;
    std::shared_ptr<RecordingGestures> delegate_;
    std::shared_ptr<KXGestureView> view_;
};

TEST_F(GestureViewTest, DirectionIsDecidedByTheDominantAxisAndTheHalfOfTheTouch) {
    struct Case {
        ui::Point translation, location;
        int32_t direction;
    };
    // Only the sizes of the two movements are compared, not their signs: -15 against 4 is
    // horizontal. The location matters for vertical pans alone.
    const std::vector<Case> cases = {
        {{12, 12}, {300, 100}, 0},     // equal: not yet known
        {{-15, 4}, {300, 100}, 1},     // horizontal, either half
        {{3, -20}, {100, 100}, 2},     // vertical on the left: brightness
        {{3, -20}, {200, 100}, 2},     // exactly half the width counts as left
        {{3, 20}, {200.5, 100}, 3},    // beyond half: volume
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.translation.x << "," << c.translation.y << " at " << c.location.x);
        EXPECT_EQ(view_->directionWithTransition(c.translation, c.location), c.direction);
    }
}

TEST_F(GestureViewTest, EqualStartKeepsDirectionUnknownUntilOneAxisLeads) {
    // Traced from (300, 150): the first move is (10, 10), a tie, so the pan begins with 0. The
    // second is (12, 30), vertical, at x = 312 in the right half, which gives 3.
    const int id = ui::test::touchDown(view_.get(), {300, 150});
    ui::test::advance(16);
    ui::test::touchMove(id, view_.get(), {310, 160});  // 14 points diagonal: the pan begins
    ui::test::advance(16);
    ui::test::touchMove(id, view_.get(), {312, 180});  // now vertical leads, on the right half
    ui::test::advance(16);
    // The movement is now (40, 35), so the horizontal part leads, but a direction once decided is
    // kept until the pan ends. Otherwise a slanting finger would stop changing the volume halfway.
    ui::test::touchMove(id, view_.get(), {340, 185});  // stays decided
    ui::test::touchUp(id, view_.get(), {340, 185});
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"began 0", "move 3", "move 3", "end 3"}));
    // Back to undecided after the end, ready for the next pan.
    EXPECT_EQ(view_->direction(), 0);
    // The volume moved from where it was when the axis was decided: 0.5 - 35 / 100.
    EXPECT_NEAR(media::SystemVolume::shared().volume(), 0.15, 1e-6);
}

TEST_F(GestureViewTest, VerticalPansSetVolumeOnTheRightAndBrightnessOnTheLeft) {
    // Right half, 30 points up: volume 0.5 -> 0.8.
    ui::test::pan(view_, {300, 200}, {300, 170}, 6);
    idle();
    // A hundred points of travel cover the full range, and up is negative y: 0.5 - (-30 / 100) =
    // 0.8.
    EXPECT_NEAR(media::SystemVolume::shared().volume(), 0.8, 1e-6);
    EXPECT_NEAR(media::Screen::main().brightness(), 0.5, 1e-9);
    EXPECT_EQ(view_->volumeLabel()->text(), "80%");
    EXPECT_EQ(icon(), "volume_2.png");
    EXPECT_DOUBLE_EQ(indicatorAlpha(), 1.0);

    // Left half, 20 points down: brightness 0.5 -> 0.3; the indicator shows it.
    ui::test::pan(view_, {100, 100}, {100, 120}, 4);
    // 0.5 - 20 / 100 = 0.3. The volume keeps the 0.8 from the first pan, so the two halves do not
    // affect each other.
    EXPECT_NEAR(media::Screen::main().brightness(), 0.3, 1e-9);
    EXPECT_NEAR(media::SystemVolume::shared().volume(), 0.8, 1e-6);
    EXPECT_EQ(view_->volumeLabel()->text(), "30%");
    EXPECT_EQ(icon(), "brightness_1");
    // The list spans both pans: its first entry comes from the volume pan and its last from the
    // brightness pan.
    EXPECT_EQ(delegate_->calls.front(), "began 3");
    EXPECT_EQ(delegate_->calls.back(), "end 2");
}

TEST_F(GestureViewTest, HorizontalPanChangesNoLevelAndShowsNothing) {
    ui::test::pan(view_, {100, 150}, {250, 155}, 8);
    idle();
    EXPECT_NEAR(media::SystemVolume::shared().volume(), 0.5, 1e-9);
    EXPECT_NEAR(media::Screen::main().brightness(), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(indicatorAlpha(), 0.0);
    // Guards the index below. The pan changes no level here, but it is still reported to the
    // delegate from start to end.
    ASSERT_GE(delegate_->calls.size(), 3u);
    EXPECT_EQ(delegate_->calls.front(), "began 1");
    EXPECT_EQ(delegate_->calls[1], "move 1");
    EXPECT_EQ(delegate_->calls.back(), "end 1");
}

TEST_F(GestureViewTest, VolumeAndBrightnessIconsFollowTheirThresholds) {
    struct VolumeCase {
        double volume;
        const char* text;
        const char* icon;
    };
    // The rows come in pairs on either side of a step. 0.05, 0.5 and 0.95 already belong to the
    // higher icon.
    for (const auto& c : std::vector<VolumeCase>{{0.04, "4%", "volume_0.png"}, {0.05, "5%", "volume_1.png"},
                                                 {0.49, "49%", "volume_1.png"}, {0.5, "50%", "volume_2.png"},
                                                 {0.94, "94%", "volume_2.png"}, {0.95, "95%", "volume_3.png"}}) {
        SCOPED_TRACE(c.volume);
        media::SystemVolume::shared().setVolume(c.volume);  // the hardware buttons
        idle();
        EXPECT_EQ(view_->volumeLabel()->text(), c.text);
        EXPECT_EQ(icon(), c.icon);
    }
    struct BrightnessCase {
        double level;
        const char* text;
        const char* icon;
    };
    // The brightness steps differ from the volume steps: the second icon gives way to the third at
    // 0.45, not 0.5.
    for (const auto& c : std::vector<BrightnessCase>{{0.04, "4%", "brightness_0"}, {0.44, "44%", "brightness_1"},
                                                     {0.45, "45%", "brightness_2"}, {0.94, "94%", "brightness_3"},
                                                     {0.96, "96%", "brightness_4"}}) {
        SCOPED_TRACE(c.level);
        media::Screen::main().setBrightness(c.level);
        // The volume label above follows a change by itself, whereas here the test calls the
        // handler directly after setting the level.
        view_->brightnessChanged();
        EXPECT_EQ(view_->volumeLabel()->text(), c.text);
        EXPECT_EQ(icon(), c.icon);
    }
}

TEST_F(GestureViewTest, PortraitShowsNoIndicator) {
    landscape_ = false;
    media::SystemVolume::shared().setVolume(0.9);
    idle();
    // 40 points up on the left half: 0.5 + 0.4 = 0.9.
    ui::test::pan(view_, {100, 100}, {100, 60}, 4);
    EXPECT_DOUBLE_EQ(indicatorAlpha(), 0.0);
    // Not even the label is written, so no old text can turn up when the device is rotated later.
    EXPECT_EQ(view_->volumeLabel()->text(), "");
    EXPECT_NEAR(media::Screen::main().brightness(), 0.9, 1e-9);  // the level still changes
}

TEST_F(GestureViewTest, IndicatorStaysASecondAfterTheLastChangeThenFades) {
    media::SystemVolume::shared().setVolume(0.6);
    idle();
    ui::test::advance(800);
    media::SystemVolume::shared().setVolume(0.7);
    idle();
    // Only 0.95 s after the second change. A timer still counting from the first change would have
    // started the fade at 1.0 s, so this shows that each change restarts it.
    ui::test::advance(950);  // 1.75 s after the first change
    EXPECT_DOUBLE_EQ(indicatorAlpha(), 1.0);
    ui::test::advance(150);  // the hide started 1.0 s after the second change
    EXPECT_LT(indicatorAlpha(), 1.0);
    EXPECT_GT(indicatorAlpha(), 0.0);
    // 1.4 s after the second change, 0.4 s into the hide, when the fade is over.
    ui::test::advance(300);
    EXPECT_DOUBLE_EQ(indicatorAlpha(), 0.0);

    // A change during the fade brings it straight back.
    media::SystemVolume::shared().setVolume(0.5);
    idle();
    // Stops 0.1 s into the fade, so the next change finds the indicator half gone and has to
    // cancel the running animation.
    ui::test::advance(1100);
    media::SystemVolume::shared().setVolume(0.4);
    idle();
    EXPECT_DOUBLE_EQ(indicatorAlpha(), 1.0);
}

TEST_F(GestureViewTest, PinchReportsItsDirectionAndTapIsForwarded) {
    // A growing spread reports 2 and a shrinking one reports 1, once per pinch.
    ui::test::pinch(view_.get(), 100, 180);
    ui::test::pinch(view_.get(), 180, 90);
    // Out and back to exactly the starting spread: scale 1 reports nothing.
    auto& d = ui::TouchDispatcher::shared();
    const int a = d.nextTouchId(), b = d.nextTouchId();
    auto send = [&](ui::TouchPhase phase, double spread) {
        // Both touches move evenly about x = 200, so their midpoint stays put and only the spread
        // changes.
        d.dispatch(root_.get(), phase, {{a, {200 - spread / 2, 150}}, {b, {200 + spread / 2, 150}}});
        ui::test::advance(16);
    };
    send(ui::TouchPhase::Began, 100);
    send(ui::TouchPhase::Moved, 140);
    // 100 / 100 = 1. The result is taken from the final spread, so the 140 in between leaves no
    // report.
    send(ui::TouchPhase::Moved, 100);
    send(ui::TouchPhase::Ended, 100);
    ui::test::advance(500);
    ui::test::tap(view_);
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"pinch 2", "pinch 1", "tap"}));
}

TEST_F(GestureViewTest, CancelledPanDoesNotLeaveItsDirectionForTheNext) {
    const int id = ui::test::touchDown(view_.get(), {300, 150});
    ui::test::advance(16);
    ui::test::touchMove(id, view_.get(), {300, 120});
    // The pan was already vertical on the right half, direction 3. If the cancel left that in
    // place, the horizontal pan below would run as a volume pan and end with 3.
    ui::test::touchCancel(id, view_.get(), {300, 120});
    EXPECT_EQ(view_->direction(), 0);
    ui::test::pan(view_, {100, 150}, {250, 150}, 5);
    EXPECT_EQ(delegate_->calls.back(), "end 1");
}

}  // namespace
