// The live overlay in full screen: auto-hide and its deferral while a button is held, lock
// mode, orientation layouts, the settings panel, the route and quality picker, the hot-word
// list, the landscape input, the gift panel, the viewer badge and the player events.
#include "ControlsFixture.h"
#include "chat/KXHotWordsView.h"
#include "gifts/KXPlayerGiftKeyboard.h"
#include "gifts/KXPlayerGiftUserDefView.h"
#include "gifts/KXPlayerGiftView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "room/KXPlayLiveModel.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerSettingView.h"
#include "room/KXStreamCell.h"
#include "room/KXStreamQualityView.h"

namespace {

// Tests here run on the manual clock and start with the bars just shown by SetUp, so the first
// hide is already counting down.
class LiveControlTest : public ControlsTest {
protected:
    // The bars and the items over the picture, as the user sees them now.
    std::vector<double> barAlphas() {
        // The lock button comes last, and the lock tests rely on that order: {0, 0, 0, 0, 1} means
        // that the lock alone is visible.
        return {live().topBar->presentationAlpha(), live().bottomBar->presentationAlpha(),
                live().usersBg->presentationAlpha(), live().giftBtn->presentationAlpha(),
                live().lockBtn->presentationAlpha()};
    }
    // Must have as many values as barAlphas(), or no comparison could succeed.
    static std::vector<double> all(double a) { return {a, a, a, a, a}; }
    // Presses, lets the clock run and releases inside the button, so it ends as a click as well as
    // a long press.
    void hold(const std::shared_ptr<KXPlayerButton>& button, double seconds) {
        const auto b = button->bounds();
        int id = ui::test::touchDown(button.get(), b.center());
        advance(static_cast<int64_t>(seconds * 1000));
        ui::test::touchUp(id, button.get(), b.center());
        idle();
    }
    void tapButton(const std::shared_ptr<KXPlayerButton>& button) {
        ASSERT_TRUE(ui::test::tap(button));
        idle();
    }
};

TEST_F(LiveControlTest, BarsShownByATapFadeOutThreeSecondsLater) {
    // The live style shows the bars at once, then hides them.
    EXPECT_TRUE(live().isShow);
    EXPECT_EQ(barAlphas(), all(1));
    advance(3000);
    // The flag changes when the hide starts, not when the fade is over. The alphas checked next
    // are still on their way to 0.
    EXPECT_FALSE(live().isShow);
    advance(115);  // halfway through the 0.23 s fade
    EXPECT_GT(live().topBar->presentationAlpha(), 0.2);
    EXPECT_LT(live().topBar->presentationAlpha(), 0.8);
    // 115 + 120 = 235 ms, just past the end of the fade.
    advance(120);
    EXPECT_EQ(barAlphas(), all(0));
    EXPECT_TRUE(statusBarHidden());

    tapVideo();
    EXPECT_TRUE(live().isShow);
    advance(250);
    EXPECT_EQ(barAlphas(), all(1));
    EXPECT_FALSE(statusBarHidden());  // showing the bars shows the status bar
    // 250 + 2700 = 2950 ms after the tap, still short of the 3 s. The next 300 ms take in both the
    // start of the hide and its 230 ms fade.
    advance(2700);
    EXPECT_EQ(barAlphas(), all(1));
    advance(300);
    EXPECT_EQ(barAlphas(), all(0));

    // A second tap before the hide hides at once (animated), and nothing is left pending.
    tapVideo();
    advance(1000);
    tapVideo();
    // Enough for the fade alone. The hide planned by the first tap was still 2 s away, so it was
    // the second tap that hid the bars.
    advance(250);
    EXPECT_EQ(barAlphas(), all(0));
    EXPECT_FALSE(live().isShow);
}

TEST_F(LiveControlTest, HoldingABarButtonKeepsTheBarsUpUntilThreeSecondsAfterRelease) {
    // 3000 ms of waiting plus the 230 ms fade, rounded up, so the test starts with the bars gone.
    advance(3250);
    tapVideo();
    advance(1000);
    // Held for 5 s, longer than the 3 s limit. If the press did not put off the hide, the bars
    // would go under the finger.
    hold(live().lockBtn, 5);  // a lock tap: toggles lock and shows again
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"lock"}));
    hold(live().lockBtn, 5);  // and unlocks
    EXPECT_EQ(live().topBar->presentationAlpha(), 1);
    // Counted from the release, not from the press: 2900 ms is just before the hide, and 350 ms
    // more cover its start and the fade.
    advance(2900);
    EXPECT_EQ(live().topBar->presentationAlpha(), 1);
    advance(350);
    EXPECT_EQ(live().topBar->presentationAlpha(), 0);

    // Holding the play button (released outside) defers the hide the same way.
    tapVideo();
    const auto b = live().playBtn->bounds();
    int id = ui::test::touchDown(live().playBtn.get(), b.center());
    advance(6000);
    EXPECT_EQ(live().topBar->presentationAlpha(), 1);
    // Let go 200 points beyond the button's corner, so there is no click. The countdown must start
    // again all the same, or the bars would stay up for good.
    ui::test::touchUp(id, live().playBtn.get(), {b.width() + 200, b.height() + 200});
    idle();
    advance(2900);
    EXPECT_EQ(live().topBar->presentationAlpha(), 1);
    advance(350);
    EXPECT_EQ(live().topBar->presentationAlpha(), 0);

    // The gift button is no bar button: holding it does not defer.
    tapVideo();
    advance(250);
    id = ui::test::touchDown(live().giftBtn.get(), live().giftBtn->bounds().center());
    // 250 + 3300 = 3550 ms after the tap, past both the limit and the fade, while the button is
    // still held.
    advance(3300);
    EXPECT_EQ(live().topBar->presentationAlpha(), 0);
    // A cancel ends the touch without a click, so the gift panel does not open.
    ui::test::touchCancel(id, live().giftBtn.get(), live().giftBtn->bounds().center());
}

TEST_F(LiveControlTest, LockedATapShowsOnlyTheLockAndUnlockingRestoresTheBars) {
    tapButton(live().lockBtn);
    EXPECT_TRUE(live().lockBtn->isSelected());
    // No time has passed since the tap, so locking removes the bars at once, without the usual
    // fade.
    EXPECT_EQ(barAlphas(), (std::vector<double>{0, 0, 0, 0, 1}));
    EXPECT_TRUE(statusBarHidden());
    // The lock button follows the same 3 s rule when it is alone on screen.
    advance(3250);
    EXPECT_EQ(barAlphas(), all(0));
    tapVideo();
    advance(250);
    EXPECT_EQ(barAlphas(), (std::vector<double>{0, 0, 0, 0, 1}));
    EXPECT_TRUE(statusBarHidden());

    tapButton(live().lockBtn);
    EXPECT_EQ(barAlphas(), all(1));
    EXPECT_FALSE(statusBarHidden());
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"lock", "unlock"}));
}

TEST_F(LiveControlTest, PortraitClosesThePanelsAndHidesTheBarsOnlyInTheLiveStyle) {
    auto& app = ui::Application::shared();
    tapButton(live().settingBtn);
    advance(300);
    ASSERT_FALSE(live().playerSettingView->isHidden());
    // Called directly, since the settings panel has taken the bars off the screen and there is no
    // button to tap.
    live().routeBtnClick();  // the bars are hidden behind the panel
    ASSERT_DOUBLE_EQ(live().streamQualityView->alpha(), 1);
    // Hidden beforehand, so that the check after the rotation proves portrait brings the status
    // bar back.
    app.setStatusBarHidden(true);

    app.setStatusBarOrientation(ui::InterfaceOrientation::PortraitUpsideDown);  // 2: nothing
    // Upside-down portrait is not treated as portrait: the bars and the open picker stay as they
    // are.
    EXPECT_FALSE(live().topBar->isHidden());
    EXPECT_DOUBLE_EQ(live().streamQualityView->alpha(), 1);

    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{live().topBar, live().bottomBar, live().usersBg,
                                                                   live().lockBtn, live().shareBtn, live().giftBtn})
        EXPECT_TRUE(view->isHidden());
    // The picker is gone at once, whereas the settings panel slides out and counts as hidden only
    // after the 300 ms below.
    EXPECT_DOUBLE_EQ(live().streamQualityView->alpha(), 0);
    EXPECT_FALSE(statusBarHidden());
    advance(300);
    EXPECT_TRUE(live().playerSettingView->isHidden());
    // In portrait a tap only keeps the status bar shown.
    tapVideo();
    EXPECT_FALSE(statusBarHidden());

    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{live().topBar, live().bottomBar, live().usersBg,
                                                                   live().lockBtn, live().shareBtn, live().giftBtn})
        EXPECT_FALSE(view->isHidden());

    // Another style: rotating changes nothing.
    controls_->setControlStyle(KXPlayerControls::kChat);
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_FALSE(live().topBar->isHidden());
}

TEST_F(LiveControlTest, SettingsPanelSlidesInFromTheRightAndReportsItsChoices) {
    auto& panel = *live().playerSettingView;
    const double L = ui::Screen::main().longSide();
    EXPECT_TRUE(panel.isHidden());
    // Closed, the panel waits just outside the right edge, with its left side at the screen width.
    // Open, its right side is at that edge.
    EXPECT_DOUBLE_EQ(panel.frame().x(), L);
    EXPECT_DOUBLE_EQ(panel.frame().width(), KXPlayerSettingView::kWidth);
    tapButton(live().settingBtn);
    EXPECT_FALSE(live().isShow);
    EXPECT_FALSE(panel.isHidden());
    advance(150);
    // Halfway through the slide the panel is still to the right of its resting place.
    EXPECT_GT(panel.presentationFrame().x(), L - KXPlayerSettingView::kWidth);
    advance(200);
    EXPECT_DOUBLE_EQ(panel.frame().maxX(), L);

    ASSERT_TRUE(ui::test::tap(panel.sizeButtons[0]));
    ASSERT_TRUE(ui::test::tap(panel.posButtons[2]));
    // Calls the slider's handler directly. The delegate notes two decimals, hence "alpha 0.50".
    panel.alphaChanged(0.5);
    ASSERT_TRUE(ui::test::tap(panel.decodeCell->hardDecodeBtn()));
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"size 0", "pos 2", "alpha 0.50", "decode 1"}));
    // The choice is stored in the settings as well as reported, so it is there for the next
    // player.
    EXPECT_TRUE(KXPlayerSettingsAccess::current()->hardDecode());
    EXPECT_TRUE(panel.sizeButtons[0]->isSelected());

    // The sleep timer: a time switches it on; when it is up the player is told once.
    delegate_->calls.clear();
    ASSERT_TRUE(ui::test::tap(panel.sleepButtons[0]));
    // One tap makes two reports, first the time and then the switch.
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"sleep 30", "sleep on"}));
    EXPECT_TRUE(panel.sleepTimerRunning());
    // 30 minutes are 1,800,000 ms; this stops one second short, when nothing more may have been
    // reported.
    advance(30 * 60 * 1000 - 1000);
    EXPECT_EQ(delegate_->calls.size(), 2u);
    advance(1000);
    EXPECT_EQ(delegate_->calls.back(), "time on");
    // The timer turns its switch off when it is up, so it does not start over by itself.
    EXPECT_FALSE(panel.sleepSwitch->isOn());
    // Starts the timer again, so that the call below has something to stop.
    ASSERT_TRUE(ui::test::tap(panel.sleepButtons[1]));
    controls_->destorySetting();
    EXPECT_FALSE(panel.sleepTimerRunning());

    // A tap on the video closes the panel before it toggles the bars.
    tapVideo();
    // This tap is used up by closing the panel. The bars stay hidden and only the next tap shows
    // them.
    EXPECT_FALSE(live().isShow);
    advance(300);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_DOUBLE_EQ(panel.frame().x(), L);
    tapVideo();
    EXPECT_TRUE(live().isShow);
}

TEST_F(LiveControlTest, ConfigurationSetsTheSettingsPanelAndTheBarrageButton) {
    // The stored types are not button indexes: with both at 0 the panel marks size button 2 and
    // position button 1, as checked below.
    KXPlayerSettingsAccess::current()->setBarrageSizeType(0);
    KXPlayerSettingsAccess::current()->setBarragePosType(0);
    auto config = std::make_shared<KXPlayerConfig>();
    config->barrageConfig.isOpen = false;
    config->barrageConfig.alpha = 0.4;
    config->isHardDecode = true;
    controls_->setPlayerConfig(config);
    // The button hides the barrage, so a configuration with the barrage closed shows it as
    // selected.
    EXPECT_TRUE(live().hideSubtittleBtn->isSelected());
    EXPECT_EQ(live().playerSettingView->sizeIndex(), 2u);
    EXPECT_EQ(live().playerSettingView->posIndex(), 1u);
    EXPECT_EQ(live().playerSettingView->decodeType(), 1u);
    EXPECT_DOUBLE_EQ(live().playerSettingView->alphaSlider->value(), 0.4);
    EXPECT_EQ(live().playerConfig.lock(), config);

    // Starting from off, the first tap turns the barrage on and the second turns it off again.
    tapButton(live().hideSubtittleBtn);
    tapButton(live().hideSubtittleBtn);
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"barrage on", "barrage off"}));
}

TEST_F(LiveControlTest, RouteAndQualityPickerFollowsTheModelAndReportsPicks) {
    KXRoomInfo info;
    auto model = KXPlayLiveModel::initWithRoomInfo(info);
    // The routes offer three, two and one qualities, so moving between them changes how many
    // buttons are shown.
    model->setCdnArray({{"11", "12", "13"}, {"21", "22"}, {"31"}});
    // Route index 1 with quality index 1: the title counts routes from 1 and so shows the second
    // route.
    model->setSelectedRoute(1, 1);
    live().setLiveModel(model);
    live().updateStreamQuality();
    EXPECT_EQ(live().qualityBtn->currentTitle(), "高清");
    EXPECT_EQ(live().routeBtn->currentTitle(), "线路2");

    auto& picker = *live().streamQualityView;
    EXPECT_DOUBLE_EQ(picker.alpha(), 0);
    tapButton(live().qualityBtn);
    EXPECT_FALSE(live().isShow);
    EXPECT_EQ(live().playerSettingView->decodeType(), 0u);
    EXPECT_DOUBLE_EQ(picker.alpha(), 1);
    EXPECT_FALSE(picker.qualityView->isHidden());
    EXPECT_TRUE(picker.streamTableView->isHidden());
    // Route 2 offers two qualities.
    EXPECT_FALSE(picker.qualityButtons[1]->isHidden());
    EXPECT_TRUE(picker.qualityButtons[2]->isHidden());
    EXPECT_TRUE(picker.qualityButtons[1]->isSelected());
    // Picking a quality closes the picker and reports the index from 0.
    ASSERT_TRUE(ui::test::tap(picker.qualityButtons[0]));
    advance(300);
    EXPECT_DOUBLE_EQ(picker.alpha(), 0);

    live().routeBtnClick();  // the bars went with the quality page
    EXPECT_FALSE(picker.streamTableView->isHidden());
    // The layout has to run first, since cellForRow below is asked for a row that must already be
    // on screen.
    picker.streamTableView->layoutIfNeeded();
    ASSERT_EQ(picker.streamTableView->numberOfRows(0), 3);
    auto last = std::dynamic_pointer_cast<KXStreamCell>(picker.streamTableView->cellForRow({0, 2}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->routeTitle()->text(), "线路3");
    // The last row has no line under it.
    EXPECT_TRUE(last->customSeperator()->isHidden());
    ASSERT_TRUE(ui::test::tap(last));
    advance(300);
    EXPECT_DOUBLE_EQ(picker.alpha(), 0);
    // Reports carry indexes from 0: the row titled as the third route is "route 2".
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"quality 0", "route 2"}));
    // Route 3 has one quality: the type falls to 0.
    EXPECT_EQ(picker.qualityType(), 0);
    picker.setStreamIndex(7);  // outside: ignored
    EXPECT_EQ(picker.streamIndex(), 2);
}

TEST_F(LiveControlTest, HotWordsInputPlayAndLeaveFullScreen) {
    auto& hot = *live().hotWordsView;
    EXPECT_TRUE(hot.isHidden());
    // The closed list lies off the left edge, 150 points out, and slides to 0 when opened.
    EXPECT_DOUBLE_EQ(hot.frame().x(), -150);
    tapButton(live().hotBtn);
    EXPECT_FALSE(hot.isHidden());
    // The bar is taken away through its hidden flag while isShow stays true. The two are separate
    // states, which is why the bars can come back below without being shown anew.
    EXPECT_TRUE(live().topBar->isHidden());
    advance(200);
    EXPECT_DOUBLE_EQ(hot.frame().x(), 0);
    // While the list is open the bars do not hide; the first tap closes the list.
    advance(4000);
    EXPECT_TRUE(live().isShow);
    tapVideo();
    advance(200);
    EXPECT_TRUE(hot.isHidden());
    EXPECT_FALSE(live().topBar->isHidden());
    // The first tap only closed the list, so the bars are still up, and the second tap hides them.
    EXPECT_TRUE(live().isShow);
    tapVideo();
    EXPECT_FALSE(live().isShow);

    // The input closes the list, hides the bars and sends what is typed; a tap hides it first.
    tapVideo();
    advance(250);
    tapButton(live().hotBtn);
    advance(200);
    // Tapped while the list is open, so this one step has to close the list, hide the bars and
    // bring up the input.
    tapButton(live().inputBtn);
    EXPECT_FALSE(live().isShow);
    EXPECT_FALSE(live().keyboardView->isHidden());
    advance(200);
    EXPECT_TRUE(hot.isHidden());
    tapVideo();
    EXPECT_TRUE(live().keyboardView->isHidden());
    // Closing the input uses up the tap. One more is needed to show the bars and reach the input
    // button again.
    EXPECT_FALSE(live().isShow);
    tapVideo();
    advance(250);
    tapButton(live().inputBtn);
    live().keyboardView->textField->setText("主播好");
    live().keyboardView->sendBtnClick();
    // Sending also closes the input.
    EXPECT_TRUE(live().keyboardView->isHidden());

    // Play toggles against its own state.
    tapVideo();
    advance(250);
    tapButton(live().playBtn);
    // The overlay starts out as playing, so the first tap asks for a pause.
    EXPECT_FALSE(live().playingState);
    tapButton(live().playBtn);
    EXPECT_TRUE(live().playingState);
    tapButton(live().backBtn);

    int fulls = 0;
    // The observer writes to a local counter, so it has to be removed before the counter goes out
    // of scope.
    auto id = base::NotificationCenter::defaultCenter().addObserver(kKXPlayerFullNotification,
                                                                   [&](const base::Notification&) { ++fulls; });
    tapButton(live().smallBtn);
    base::NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(fulls, 1);
    // Opening the list, dismissing the input and leaving full screen add nothing here. The last of
    // these travels as a notification instead.
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"text 主播好", "pause", "play", "back"}));
}

TEST_F(LiveControlTest, PlayerEventsSetThePlayingState) {
    // An event sent through the container, and the playing state the live overlay must have after
    // it.
    struct Step {
        std::function<void()> event;
        bool playing;
    };
    // The rows share one overlay and run in order, so a row may depend on the state before it.
    // Buffering counts as playing again only at 100, and state 4 leaves things alone: it follows a
    // false and must still give false.
    const Step steps[] = {
        {[this] { controls_->playerBufferBegin(); }, false},
        {[this] { controls_->playerBuffering(99); }, false},
        {[this] { controls_->playerBuffering(100); }, true},
        {[this] { controls_->playError(); }, false},
        {[this] { controls_->playerDidPrepared(); }, true},
        {[this] { controls_->playbackStateDidChange(2); }, false},
        {[this] { controls_->playbackStateDidChange(4); }, false},  // seeking: unchanged
        {[this] { controls_->playbackStateDidChange(1); }, true},
        {[this] { controls_->playbackStateDidChange(5); }, true},
        {[this] { controls_->playbackStateDidChange(3); }, false},
        {[this] { controls_->playFinished(); }, true},
    };
    int i = 0;
    for (const auto& s : steps) {
        // The row number is added to a failure message, as the events have no names.
        SCOPED_TRACE(i++);
        s.event();
        EXPECT_EQ(live().playingState, s.playing);
        // Selected means playing, so the button must change together with the flag.
        EXPECT_EQ(live().playBtn->isSelected(), s.playing);
    }
}

TEST_F(LiveControlTest, ViewerBadgeGrowsLeftwardsFromTheRightEdge) {
    struct Case {
        int64_t count;
        std::string text;
    };
    // From ten thousand on the count is given in units of 10,000 with one decimal: 12345 becomes
    // 1.2, and 100000 becomes 10 without a trailing ".0".
    const Case cases[] = {{0, "0"}, {9999, "9999"}, {12345, "1.2万"}, {100000, "10万"}};
    double lastWidth = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        live().setUsersNum(c.count);
        EXPECT_EQ(live().usersLabel->text(), c.text);
        // The right edge stays at 1014 whatever the text, so a longer number pushes the left edge
        // outwards.
        EXPECT_DOUBLE_EQ(live().usersBg->frame().maxX(), 1024 - 10);
        // The width is the label's left inset plus its text width plus 10 points on the right.
        EXPECT_DOUBLE_EQ(live().usersBg->frame().width(),
                         live().usersLabel->frame().width() + live().usersLabel->frame().x() + 10);
        // Only the step from "0" to "9999" is sure to get wider. The shortened texts after it need
        // not be.
        if (c.count == 9999) {
            EXPECT_GT(live().usersBg->frame().width(), lastWidth);
        }
        lastWidth = live().usersBg->frame().width();
    }
}

TEST_F(LiveControlTest, GiftPanelAndItsCountPickersAreBuiltOnFirstUse) {
    auto gift = std::make_shared<KXGiftModel>();
    gift->ID = "7";
    gift->name = "鲜花";
    live().setGiftes({gift});
    // Having a list of gifts does not build the panel; the first tap on the button does.
    EXPECT_FALSE(live().giftView);
    tapButton(live().giftBtn);
    ASSERT_TRUE(live().giftView);
    // The panel is placed in the container, not inside the live overlay.
    EXPECT_EQ(live().giftView->superview(), controls_);
    // The panel's callbacks are called directly from here on, in the order a user would cause
    // them: open the counts, pick one, ask for a count of one's own, enter it.
    live().playerGiftSelectNumBtnClick();
    ASSERT_TRUE(live().giftUserDef);
    live().playerGiftSelectNum(66);
    live().playerGiftUserDefineCellClick();
    ASSERT_TRUE(live().giftKeyboard);
    live().playerGiftKeyboardSelectNum(520);
    // The argument says which popup's background was tapped, and that popup is the one closed.
    live().playerGiftBgClick(live().giftUserDef.get());
    EXPECT_TRUE(live().giftUserDef->isHidden());
    live().playerGiftSendClick(520, gift);
    // Choosing counts reports nothing. Only sending does, and with the gift attached, or the text
    // would end in "without gift".
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"gift 520"}));
    // Reopening uses the same panel.
    auto panel = live().giftView;
    tapButton(live().giftBtn);
    EXPECT_EQ(live().giftView, panel);
    // The share button shows in landscape and does nothing.
    EXPECT_FALSE(live().shareBtn->isHidden());
    tapButton(live().shareBtn);
    // Still the single gift report, so neither reopening the panel nor the share button reached
    // the delegate.
    EXPECT_EQ(delegate_->calls.size(), 1u);
}

}  // namespace
