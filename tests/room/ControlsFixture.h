// The player's control overlays in a full-screen container (1024 × 768, landscape) on the
// manual clock, with a delegate that records what they hand to the player.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "RoomPlayerFixture.h"
#include "platform/ui/Application.h"
#include "room/KXPlayerControls.h"

// Turns each callback into one short string, in the order of the calls. Tests compare the whole
// vector, so an extra, missing or misplaced call fails as surely as a wrong argument.
struct RecordingControlsDelegate : KXPlayerControlsDelegate {
    std::vector<std::string> calls;
    void livePortraitBackClick() override { calls.push_back("back"); }
    void livePlayOrPauseClick(bool play) override { calls.push_back(play ? "play" : "pause"); }
    void liveSendText(const std::string& text) override { calls.push_back("text " + text); }
    void liveClickHotword(const std::string& phrase) override { calls.push_back("hot " + phrase); }
    void liveClickLock(bool locked) override { calls.push_back(locked ? "lock" : "unlock"); }
    // Records only the count and whether a gift came along, not which gift: "gift 520", or "gift
    // 520 without gift" for an empty any.
    void liveSendGift(const std::any& gift, int64_t count) override {
        calls.push_back("gift " + std::to_string(count) + (gift.has_value() ? "" : " without gift"));
    }
    void liveBarrageOpen(bool open) override { calls.push_back(open ? "barrage on" : "barrage off"); }
    void streamClickWithIndex(int64_t route) override { calls.push_back("route " + std::to_string(route)); }
    void qualityClickWithType(int64_t quality) override { calls.push_back("quality " + std::to_string(quality)); }
    void playerSettingSize(uint64_t index) override { calls.push_back("size " + std::to_string(index)); }
    void playerSettingPos(uint64_t index) override { calls.push_back("pos " + std::to_string(index)); }
    // std::to_string writes six decimals and the first four characters are kept: 0.5 becomes
    // "0.500000" and then "0.50". The rest is cut, not rounded.
    void playerSettingAlpha(double alpha) override { calls.push_back("alpha " + std::to_string(alpha).substr(0, 4)); }
    void playerSettingDecode(uint64_t type) override { calls.push_back("decode " + std::to_string(type)); }
    void playerSettingSleepIsOpen(bool open) override { calls.push_back(open ? "sleep on" : "sleep off"); }
    void playerSettingSleepTime(int64_t minutes) override { calls.push_back("sleep " + std::to_string(minutes)); }
    void playerSettingTimeOn() override { calls.push_back("time on"); }
    void chatBackClick() override { calls.push_back("chat back"); }
    void chatGoLiveClick() override { calls.push_back("go live"); }
};

class ControlsTest : public PlayerAreaTest {
protected:
    void SetUp() override {
        PlayerAreaTest::SetUp();
        // Set before the controls are created, so that they are built in landscape and not rotated
        // into it.
        ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
        delegate_ = std::make_shared<RecordingControlsDelegate>();
        // The live overlay hands its configuration out through a weak pointer, so the fixture
        // holds on to a shared one for the length of the test.
        config_ = std::make_shared<KXPlayerConfig>();
        config_->barrageConfig.alpha = 0.8;
        controls_ = KXPlayerControls::initWithFrame(root_->bounds(), delegate_, config_);
        root_->addSubview(controls_);
        idle();
    }
    void TearDown() override {
        // The controls are released before the base class takes down the area they were placed in.
        controls_.reset();
        PlayerAreaTest::TearDown();
    }
    // The reference is good only while controls_ is set, so it must not be used after TearDown.
    KXLiveControl& live() { return *controls_->liveControl(); }
    // A tap on the video (the container's own gesture layer), above where the raised
    // chat input sits.
    void tapVideo() {
        // A failed ASSERT here returns from this helper only: the test records the failure but
        // goes on with its next line.
        ASSERT_TRUE(ui::test::tap(controls_->gestureView.get(), {500, 200}));
        idle();
    }
    static void advance(int64_t ms) { ui::test::advance(ms); }
    static bool statusBarHidden() { return ui::Application::shared().isStatusBarHidden(); }

    std::shared_ptr<RecordingControlsDelegate> delegate_;
    std::shared_ptr<KXPlayerConfig> config_;
    std::shared_ptr<KXPlayerControls> controls_;
};
