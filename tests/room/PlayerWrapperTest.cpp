// The player wrapper's views, its mapping of media notifications to events and overlay
// states, buffering reports, full screen, overlay actions and the small helpers.
#include "RoomPlayerFixture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "room/KXPlayer.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerTool.h"

namespace {

using State = KXLoadingManager::State;

// Takes the place of the control overlay and notes each call as text, so a test can compare the
// calls and their order in one vector.
struct RecordingControl : KXPlayerControlTarget {
    std::vector<std::string> calls;
    void playerDidPrepared() override { calls.push_back("prepared"); }
    void playFinished() override { calls.push_back("finished"); }
    void playerBufferBegin() override { calls.push_back("buffer begin"); }
    void playerBuffering(int32_t p) override { calls.push_back("buffering " + std::to_string(p)); }
    void playError() override { calls.push_back("error"); }
    void playbackStateDidChange(int64_t s) override { calls.push_back("state " + std::to_string(s)); }
    void showSetting(bool show) override { calls.push_back(show ? "show setting" : "close setting"); }
};

// The sender is left empty, because these notifications go straight to the player's handlers and
// not through the notification centre, where the sender would matter.
base::Notification note(const char* name, Json::Value info) { return {name, {}, std::move(info)}; }

class PlayerWrapperTest : public PlayerOnRootTest {
protected:
    // Fills the configuration the player is built from, with an alpha other than 1 so that the
    // test can tell it was applied.
    void configure() override {
        config_.barrageConfig.alpha = 0.6;
        // Each call overwrites barrage_, so it names the layer made last. Once a test builds a
        // second player from config_, ask the players for their layers instead.
        config_.makeBarrageView = [this] {
            barrage_ = ui::View::create();
            return barrage_;
        };
    }
    // Plays the part of a media player that ended with the given reason. The loop then runs,
    // because the overlay is updated on a later turn than the handler.
    void finish(int reason) {
        Json::Value info;
        info[media::kPlayerPlaybackDidFinishReasonUserInfoKey] = reason;
        player_->moviePlayBackDidFinish(note(media::kPlayerPlaybackDidFinishNotification, info));
        idle();
    }
    // Sends load flags and playback state together, since the handler weighs both: the same flags
    // count in state 1 and are ignored in states 4 and 5.
    void loadState(unsigned bits, int playbackState) {
        Json::Value info;
        info[media::kPlayerLoadStateUserInfoKey] = bits;
        info[media::kPlayerPlaybackStateUserInfoKey] = playbackState;
        player_->loadStateDidChange(note(media::kPlayerLoadStateDidChangeNotification, info));
        idle();
    }

    std::shared_ptr<ui::View> barrage_;
};

TEST_F(PlayerWrapperTest, BuildsTheContainerWithPictureBarrageOverlayAndRoomViewOnTop) {
    auto container = player_->container();
    ASSERT_EQ(container->superview(), root_);
    // On the 1024 point wide root this gives 675.84, and the height follows as 675.84 * 436 / 680,
    // about 433.3.
    const double width = 1024 * 0.66;
    EXPECT_EQ(container->frame(), (ui::Rect{0, 20, width, width * 436 / 680}));
    const auto& children = container->subviews();
    ASSERT_EQ(children.size(), 8u);  // picture, barrage, backdrop, three panels, toast, room view
    EXPECT_EQ(children.front(), player_->playerView());
    EXPECT_EQ(children[1], barrage_);
    EXPECT_EQ(children[2], overlay().bg());
    EXPECT_EQ(children.back(), playView_);
    EXPECT_EQ(player_->playView(), playView_);
    EXPECT_EQ(playView_->frame(), container->bounds());

    // The barrage layer leaves 60 points at the bottom and is centred on the container's centre
    // in the parent's coordinates, so it sits 20 points low in the small layout.
    EXPECT_DOUBLE_EQ(barrage_->bounds().height(), container->bounds().height() - 60);
    // With a container about 433.3 high at y 20, the centre is at about 236.7 in the parent, while
    // the container's own middle is at 216.7. The layer, about 373.3 high, therefore runs from 50
    // to about 423.3 inside the container.
    EXPECT_EQ(barrage_->center(), container->center());
    EXPECT_DOUBLE_EQ(barrage_->alpha(), 0.6);
    EXPECT_FALSE(barrage_->isHidden());
    EXPECT_EQ(overlay().state(), State::FirstLoading);
    EXPECT_TRUE(player_->currentUseSoftDecode());
    // A negative time marks that no position has been recorded yet.
    EXPECT_DOUBLE_EQ(player_->currenttime(), -1.0);

    // Barrage off in the configuration: the layer starts hidden; a later configuration shows it.
    config_.barrageConfig.isOpen = false;
    auto second = KXPlayer::initWithParentView(root_, delegate_, config_);
    EXPECT_TRUE(second->barrageView()->isHidden());
    // A default configuration has the barrage open, so applying it must bring the hidden layer
    // back.
    auto shown = std::make_shared<KXPlayerConfig>();
    second->setPlayerConfig(shown);
    EXPECT_FALSE(second->barrageView()->isHidden());
    EXPECT_EQ(second->playerConfig(), shown);
    // This player is local to the test, so it is shut down here to stop it listening for later
    // notifications.
    second->destory();
}

TEST_F(PlayerWrapperTest, FinishReasonsBecomeEventsSevenOrSix) {
    // One row: the finish reason sent, the events the delegate must get, and the overlay state
    // left behind.
    struct Case {
        int reason;
        std::vector<int64_t> events;
        State overlay;
    };
    const std::vector<Case> cases = {
        {0, {7}, State::FirstLoading},                    // ended
        {1, {6}, State::Error},                           // error: never 7
        {2, {7}, State::FirstLoading},                    // user exited
        {3, {}, State::FirstLoading},                     // unknown: nothing more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each row starts from the same state. Without the reset, the Error left by reason 1 would
        // still be showing when reason 2 is checked.
        overlay().showFirstLoading();
        delegate_->events.clear();
        finish(c.reason);
        EXPECT_EQ(delegate_->events, c.events);
        EXPECT_EQ(overlay().state(), c.overlay);
        // Even the unknown reason, which sends no event, drops the loaded and playing flags.
        EXPECT_FALSE(player_->isVideoLoaded());
        EXPECT_FALSE(player_->isPlaying());
    }
    // Only the row with reason 1 set this text, and the label keeps it although later rows changed
    // the overlay state.
    EXPECT_EQ(overlay().errorLabel()->text(), KXPlayer::kPlayErrorText);
}

TEST_F(PlayerWrapperTest, LoadStatesDriveTheOverlayButNotWhileSeeking) {
    auto control = std::make_shared<RecordingControl>();
    player_->setControl(control);

    // No media player is open in this test, so isPlaying answers from a flag that the handlers
    // set.
    loadState(media::LoadStatePlayable | media::LoadStatePlaythroughOK, 1);
    EXPECT_EQ(overlay().state(), State::Hidden);
    EXPECT_TRUE(player_->isPlaying());

    loadState(media::LoadStateStalled, 1);
    EXPECT_EQ(overlay().state(), State::Loading);
    EXPECT_FALSE(player_->isPlaying());

    // The spinner is still up from the stall, so a handler that missed the seeking check would
    // show itself by hiding it.
    for (int seeking : {4, 5}) {  // playable again, but mid-seek: nothing changes
        loadState(media::LoadStatePlayable | media::LoadStatePlaythroughOK, seeking);
        EXPECT_EQ(overlay().state(), State::Loading);
        EXPECT_FALSE(player_->isPlaying());
    }
    EXPECT_TRUE(delegate_->events.empty());  // load states send no event
    // Four load states were sent but only two reached the control: playable is passed on as 100
    // percent and a stall as the start of buffering. The two sent during a seek left no entry.
    EXPECT_EQ(control->calls, (std::vector<std::string>{"buffering 100", "buffer begin"}));
}

TEST_F(PlayerWrapperTest, PlaybackStatesAndPreparedBecomeEvents) {
    // One row: the playback state sent, the events expected from it, and whether the player then
    // counts as playing.
    struct Case {
        int state;
        std::vector<int64_t> events;
        bool playing;
    };
    const std::vector<Case> cases = {
        {1, {2}, true}, {2, {1}, false}, {1, {2}, true}, {0, {3}, false},
        {1, {2}, true}, {3, {4}, false}, {4, {}, false}, {5, {}, false}, {9, {}, false},
    };
    // The rows build on each other. State 1 comes back before 2, 0 and 3, so each of those has to
    // turn the playing flag off. States 4, 5 and 9 follow with the flag already off and must
    // neither send an event nor turn it on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        delegate_->events.clear();
        Json::Value info;
        info[media::kPlayerPlaybackStateUserInfoKey] = c.state;
        player_->moviePlayBackStateDidChange(note(media::kPlayerPlaybackStateDidChangeNotification, info));
        // Read without running the loop: the delegate is told from within the handler.
        EXPECT_EQ(delegate_->events, c.events);
        EXPECT_EQ(player_->isPlaying(), c.playing);
    }
    delegate_->events.clear();
    player_->mediaIsPreparedToPlayDidChange(note(media::kPlayerIsPreparedToPlayDidChangeNotification, {}));
    EXPECT_EQ(delegate_->events, (std::vector<int64_t>{0}));
}

TEST_F(PlayerWrapperTest, BufferingReportsFromTheFrontClient) {
    auto control = std::make_shared<RecordingControl>();
    player_->setControl(control);
    player_->playerBufferBegin();
    EXPECT_EQ(delegate_->events, (std::vector<int64_t>{5}));  // at once
    EXPECT_TRUE(control->calls.empty());                     // the overlay hears it on the next turn
    idle();
    EXPECT_EQ(overlay().state(), State::Loading);
    EXPECT_FALSE(player_->isPlaying());

    // Anything below 100 leaves the spinner up and the player not playing, however close it is.
    player_->playerBufferingWithPercent(99);
    idle();
    EXPECT_EQ(overlay().state(), State::Loading);
    EXPECT_FALSE(player_->isPlaying());

    // Reaching 100 is what ends buffering: it hides the spinner and sets the playing flag again.
    player_->playerBufferingWithPercent(100);
    idle();
    EXPECT_EQ(overlay().state(), State::Hidden);
    EXPECT_TRUE(player_->isPlaying());
    EXPECT_EQ(delegate_->events, (std::vector<int64_t>{5}));  // percentages send no event
    EXPECT_EQ(control->calls, (std::vector<std::string>{"buffer begin", "buffering 99", "buffering 100"}));
}

TEST_F(PlayerWrapperTest, EachFullNotificationTogglesTheContainerAndStatusBar) {
    // Kept as a copy, because the container's frame is about to change and the small layout is
    // compared again at the end.
    const ui::Rect small = player_->container()->frame();
    base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
    EXPECT_TRUE(player_->isFullScreen());
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    // The frame takes its final value at once; only the presentation frame moves over time.
    EXPECT_EQ(player_->container()->frame(), (ui::Rect{0, 0, 1024, 768}));
    ui::test::advance(150);  // animated over 0.3 s
    // Halfway through the animation the visible width must lie strictly between the small 675.84
    // and 1024.
    EXPECT_LT(player_->container()->presentationFrame().width(), 1024);
    EXPECT_GT(player_->container()->presentationFrame().width(), small.width());
    // 350 ms in all, past the 300 ms of the animation, so the visible frame has arrived.
    ui::test::advance(200);
    EXPECT_EQ(player_->container()->presentationFrame(), (ui::Rect{0, 0, 1024, 768}));
    EXPECT_DOUBLE_EQ(player_->playerView()->bounds().width(), 1024);  // the layers follow

    // The same notification with no argument leads back, so the direction depends only on the
    // current state. Posting it twice restores the small layout.
    base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
    ui::test::advance(350);
    EXPECT_FALSE(player_->isFullScreen());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(player_->container()->frame(), small);
    // The picture is placed in the container's own coordinates, so it starts at 0, 0 although the
    // container starts at y 20.
    EXPECT_EQ(player_->playerView()->frame(), (ui::Rect{0, 0, small.width(), small.height()}));
}

TEST_F(PlayerWrapperTest, OverlayActionsReachTheToastTheSettingsAndTheDelegate) {
    auto control = std::make_shared<RecordingControl>();
    player_->setControl(control);
    auto settings = KXPlayerSettingsAccess::current();

    player_->liveBarrageOpen(false);
    EXPECT_EQ(overlay().tipsLabel()->text(), "弹幕已关闭");
    EXPECT_TRUE(player_->barrageView()->isHidden());
    player_->liveBarrageOpen(true);
    EXPECT_EQ(overlay().tipsLabel()->text(), "弹幕已打开");
    EXPECT_FALSE(player_->barrageView()->isHidden());
    // Locking through the video call and unlocking through the live one end in the same toast and
    // delegate entries.
    player_->videoClickLock(true);
    EXPECT_EQ(overlay().tipsLabel()->text(), "屏幕已锁定");
    player_->liveClickLock(false);
    EXPECT_EQ(overlay().tipsLabel()->text(), "屏幕已解锁");

    // Size index 0 -> 2, 2 -> 0, else 1; position index 1 -> 0, 2 -> 2, else 1.
    const std::vector<std::pair<uint64_t, int64_t>> sizes = {{0, 2}, {1, 1}, {2, 0}, {7, 1}};
    // The index of the button is not the stored value: 0 and 2 change places, and an index outside
    // the three, such as 7, falls back to 1.
    for (auto [index, type] : sizes) {
        player_->playerSettingSize(index);
        EXPECT_EQ(settings->barrageSizeType(), type) << index;
    }
    // Positions use a different mapping from sizes: here 0 and 1 change places, 2 stays, and 5
    // falls back to 1.
    const std::vector<std::pair<uint64_t, int64_t>> positions = {{0, 1}, {1, 0}, {2, 2}, {5, 1}};
    for (auto [index, type] : positions) {
        player_->playerSettingPos(index);
        EXPECT_EQ(settings->barragePosType(), type) << index;
    }
    player_->playerSettingAlpha(0.25);
    // The alpha goes to the layer on screen and to the stored settings, so it takes effect now and
    // can be read back later.
    EXPECT_DOUBLE_EQ(player_->barrageView()->alpha(), 0.25);
    EXPECT_DOUBLE_EQ(settings->barrageAlpha(), 0.25);

    // Index 0 asks for software decoding and 1 for hardware, which the delegate records as "soft
    // yes" and "soft no".
    player_->playerSettingDecode(0);
    player_->playerSettingDecode(1);
    player_->liveSendText("hello");
    player_->liveClickHotword("666");
    player_->streamClickWithIndex(2);
    player_->qualityClickWithType(1);
    player_->livePortraitBackClick();
    player_->playerSettingTimeOn();
    player_->videoPortraitBackClick();
    player_->chatBackClick();
    player_->chatGoLiveClick();
    // One comparison covers all calls since the start of the test. Size, position and alpha left
    // no entry, so those stay between player and settings. The live back button and the sleep
    // timer both report "back 0", the video one "back 1" and the chat one "back 2".
    EXPECT_EQ(delegate_->actions,
              (std::vector<std::string>{"barrage off", "barrage on", "lock on", "lock off", "soft yes", "soft no",
                                        "text hello", "text 666 hot", "route 2", "quality 1", "back 0", "back 0",
                                        "back 1", "back 2", "go live"}));
    // The two entries belong to the two decoding choices, each of which closes the settings panel.
    EXPECT_EQ(control->calls, (std::vector<std::string>{"close setting", "close setting"}));
}

TEST_F(PlayerWrapperTest, WithoutAMediaPlayerCallsDoNothingAndReadZero) {
    // The fixture builds the player without opening an address, so each of these calls meets a
    // missing media player.
    player_->play();
    player_->pause();
    player_->seekToPos(12);
    EXPECT_EQ(player_->getCurrentPlaybackTime(), 0);
    EXPECT_EQ(player_->getDuration(), 0);
    EXPECT_EQ(player_->getBufferingProgress(), 0);
    player_->stop();
    EXPECT_FALSE(player_->isVideoLoaded());
    EXPECT_EQ(player_->player(), nullptr);
    // The full width of 768 at 320 to 180 gives a height of 432, below the 20 points of the status
    // bar.
    EXPECT_EQ(KXPlayer::getPortraitFrame(), (ui::Rect{0, 20, 768, 768.0 / 320 * 180}));
}

TEST_F(PlayerWrapperTest, DestroyDetachesTheOverlayAndStopsListening) {
    player_->destory();
    const auto& children = player_->container()->subviews();
    // The container itself outlives the call, so its children can still be searched for the
    // overlay's panels.
    for (const auto& view : children) {
        EXPECT_NE(view, overlay().firstLoading());
        EXPECT_NE(view, std::shared_ptr<ui::View>(overlay().tipsLabel()));
    }
    // A player still subscribed would switch to full screen on this post.
    base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
    EXPECT_FALSE(player_->isFullScreen());
}

TEST(KXPlayerToolTest, OnlinePeopleTextStatusBarAndDeviceChecks) {
    // Numbers below 10000 are written out. From there they are counted in units of 10000 with one
    // decimal: 12345 is 1.2345 units and becomes "1.2万", while a whole result such as 100000 drops
    // the decimal and becomes "10万".
    const std::vector<std::pair<int64_t, std::string>> counts = {
        {0, "0"}, {9999, "9999"}, {10000, "1万"}, {12345, "1.2万"}, {100000, "10万"}, {1005000, "100.5万"},
        {2000000, "200万"}};
    for (const auto& [n, text] : counts) EXPECT_EQ(KXPlayerTool::getOnlinePeople(n), text) << n;

    // The application object is shared by the whole process, so whatever an earlier test did to
    // the status bar is cleared first, and again after the orientation checks.
    ui::Application::shared().reset();
    KXPlayer::setStatusBarHidden(true, true);  // YES: at once, no fade
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(ui::Application::shared().lastStatusBarAnimation(), ui::StatusBarAnimation::None);
    KXPlayer::setStatusBarHidden(false, false);
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(ui::Application::shared().lastStatusBarAnimation(), ui::StatusBarAnimation::Fade);

    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_FALSE(KXPlayerTool::isPortrait());
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::PortraitUpsideDown);
    EXPECT_TRUE(KXPlayerTool::isPortrait());
    ui::Application::shared().reset();

    // The two names lie on either side of the limit: with "iPad3,4" the second check still holds,
    // with "iPad3,7" it no longer does.
    KXPlayerTool::setMachineOverride("iPad3,4");
    EXPECT_TRUE(KXPlayerTool::DeviceLessThanIPad3());
    EXPECT_TRUE(KXPlayerTool::DeviceLessIPhone4sIPad3());
    KXPlayerTool::setMachineOverride("iPad3,7");
    EXPECT_FALSE(KXPlayerTool::DeviceLessIPhone4sIPad3());
    KXPlayerTool::setMachineOverride("");
    EXPECT_FALSE(KXPlayerTool::getMachine().empty());
}

}  // namespace
