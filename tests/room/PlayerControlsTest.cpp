// The control overlays as the player brings them: built on the first full screen over the
// picture in place of the room player view, fed with the player's events, and handing the
// overlay's decisions to the room page through the player.
#include "RoomPlayerFixture.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "room/KXPlayer.h"
#include "room/KXPlayerControls.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerSettingView.h"
#include "room/KXStreamQualityView.h"

namespace {

class PlayerControlsTest : public PlayerOnRootTest {
protected:
    void configure() override {
        ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    }
    static void full() {
        base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
        ui::test::runUntilIdle();
    }
};

TEST_F(PlayerControlsTest, FullScreenBringsTheLiveOverlayInPlaceOfTheRoomPlayerView) {
    EXPECT_FALSE(player_->controls());
    full();
    auto controls = player_->controls();
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->superview(), player_->container());
    EXPECT_EQ(player_->container()->subviews().back(), controls);
    EXPECT_EQ(controls->frame(), (ui::Rect{0, 0, 1024, 768}));
    EXPECT_EQ(player_->control(), controls);
    EXPECT_TRUE(playView_->isHidden());
    EXPECT_EQ(controls->controlStyle(), KXPlayerControls::kLive);
    auto live = controls->liveControl();
    EXPECT_TRUE(live->isShow);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());

    // Events of the player reach it on the next turn of the loop.
    player_->playerBufferBegin();
    EXPECT_TRUE(live->playingState);
    ui::test::runUntilIdle();
    EXPECT_FALSE(live->playingState);
    player_->playerBufferingWithPercent(100);
    ui::test::runUntilIdle();
    EXPECT_TRUE(live->playingState);

    // Its decisions go to the room page through the player.
    live->hideSubtittleBtnClick();
    EXPECT_TRUE(player_->barrageView()->isHidden());
    live->lockBtnClick();
    live->kxKeyBoardView(*live->keyboardView, "你好");
    live->clickHotword("666");
    live->landBackBtnClick();
    live->streamQualityView->qualityBtnClick(2);
    live->playerSettingView->posBtnClick(1);
    EXPECT_EQ(KXPlayerSettingsAccess::current()->barragePosType(), 0);
    live->playerSettingView->decodeCell->btnClick(*live->playerSettingView->decodeCell->hardDecodeBtn());
    EXPECT_EQ(delegate_->actions, (std::vector<std::string>{"barrage off", "lock on", "text 你好", "text 666 hot",
                                                            "back 0", "quality 2", "soft no"}));
    // The decoding choice closes the settings panel.
    ui::test::advance(300);
    EXPECT_TRUE(live->playerSettingView->isHidden());

    // The leave button returns to the small player and the room player view.
    live->smallBtnClick();
    EXPECT_FALSE(player_->isFullScreen());
    EXPECT_TRUE(controls->isHidden());
    EXPECT_FALSE(playView_->isHidden());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    ui::test::advance(4000);
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());  // no hide was left pending

    // Back in full screen: the same overlays, bars shown again.
    full();
    EXPECT_EQ(player_->controls(), controls);
    EXPECT_FALSE(controls->isHidden());
    EXPECT_TRUE(controls->liveControl()->isShow);
    controls->setVideoTitle("直播间");
    EXPECT_EQ(live->titleLabel->text(), "直播间");
}

TEST_F(PlayerControlsTest, ControlsBuiltAheadWaitHiddenForFullScreen) {
    auto controls = player_->buildControls();
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->isHidden());
    EXPECT_FALSE(playView_->isHidden());
    controls->liveControl()->setUsersNum(12345);
    controls->setVideoTitle("直播间");
    ui::test::advance(4000);
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());  // no hide ran while waiting
    full();
    EXPECT_EQ(player_->controls(), controls);
    EXPECT_FALSE(controls->isHidden());
    EXPECT_TRUE(playView_->isHidden());
    EXPECT_EQ(controls->liveControl()->usersLabel->text(), "1.2万");
    EXPECT_EQ(controls->liveControl()->titleLabel->text(), "直播间");
    EXPECT_TRUE(controls->liveControl()->isShow);
}

TEST_F(PlayerControlsTest, ChatModeOverlayReportsThroughThePlayer) {
    full();
    auto controls = player_->controls();
    controls->setControlStyle(KXPlayerControls::kChat);
    auto chat = controls->chatControl();
    chat->backBtnClick();
    chat->liveBtnClick();
    EXPECT_EQ(delegate_->actions, (std::vector<std::string>{"back 2", "go live"}));
    // Leaving the room stops the settings panel's sleep timer with the player.
    controls->liveControl()->playerSettingView->sleepBtnClick(0);
    player_->destory();
    EXPECT_FALSE(controls->liveControl()->playerSettingView->sleepTimerRunning());
}

}  // namespace
