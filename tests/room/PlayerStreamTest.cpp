// The player wrapper on real streams from the stand-in CDN over loopback: the first picture
// hides the loading overlay, a stall shows it, failures and ends become events 6 and 7, and
// the engine follows the decoding choice at each open.
#include "RoomPlayerFixture.h"
#include "platform/ui/Screen.h"
#include "room/KXPlayer.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/Hls.h"
#include "tools/standin/TestClip.h"

namespace {

using State = KXLoadingManager::State;

// Both features are needed: the live addresses come from the CDN part, and the hardware decoding
// test looks up "hls" by that name for its playlist.
standin::Service::Options cdnOptions() {
    standin::Service::Options options;
    options.features = {"cdn", "hls"};
    return options;
}

class PlayerStreamTest : public PlayerAreaTest {
protected:
    void SetUp() override {
        PlayerAreaTest::SetUp();
        // A fatal failure here ends SetUp and GoogleTest skips the test body, but TearDown still
        // runs. That is why TearDown must cope with a player_ that was not created.
        ASSERT_TRUE(standin_.started());
        delegate_ = std::make_shared<RecordingPlayerDelegate>();
        player_ = KXPlayer::initWithParentView(root_, delegate_, KXPlayerConfig{});
    }
    void TearDown() override {
        // The player is shut down and released before the base fixture takes down what it stands
        // on.
        if (player_) player_->destory();
        player_.reset();
        PlayerAreaTest::TearDown();
    }
    // Runs the main loop until the condition holds or the time is up, and returns false on a
    // timeout. Sleeping instead would not do, because work queued on the main loop would not run.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        return base::RunLoop::main().runUntil(done, timeoutMs);
    }
    bool waitPlaying() {
        // Both parts are needed, since the event and the overlay change need not come in the same
        // loop turn. The event log is never emptied here, so a test that opens a second stream
        // must clear it first, or the earlier playing event would satisfy the wait.
        return waitFor([&] { return delegate_->saw(kKXPlayerEventPlaying) && overlay().state() == State::Hidden; });
    }

    // Declared before player_, so it is destroyed after it, and built with the fixture, so SetUp
    // can already ask whether it started.
    testsupport::StandinFixture standin_{cdnOptions()};
    std::shared_ptr<RecordingPlayerDelegate> delegate_;
    std::shared_ptr<KXPlayer> player_;
};

TEST_F(PlayerStreamTest, LiveFlvPlaysAndTheFirstPictureHidesTheOverlay) {
    player_->setPlayerContentString(standin_.cdn().liveUrl("room1"));
    // True as soon as a media player exists, well before the first picture.
    EXPECT_TRUE(player_->isVideoLoaded());
    auto media = player_->player();
    ASSERT_TRUE(media);
    EXPECT_EQ(media->engine(), media::PlayerEngine::Software);
    EXPECT_EQ(media->scalingMode(), media::ScalingMode::AspectFit);
    // Overlay changes arrive on a later loop turn, so the loop runs once before the state is read.
    idle();
    EXPECT_EQ(overlay().state(), State::FirstLoading);

    ASSERT_TRUE(waitPlaying()) << media->lastErrorMessage();
    EXPECT_TRUE(player_->isPlaying());
    // Guards the call to front() below and expects at least the prepared and playing events.
    ASSERT_GE(delegate_->events.size(), 2u);
    EXPECT_EQ(delegate_->events.front(), kKXPlayerEventPrepared);  // prepared before playing

    // The picture sits in the player view, filling the container.
    auto surface = player_->videoSurface();
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->superview(), player_->playerView());
    EXPECT_EQ(surface->videoView(), media->view());
    EXPECT_EQ(surface->frame(), player_->container()->bounds());
    EXPECT_EQ(media->view()->contentMode, media::VideoView::ContentMode::ScaleAspectFit);
    EXPECT_DOUBLE_EQ(media->view()->contentScaleFactor, ui::Screen::main().scale());
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The overlay can hide before a frame can be read back, so the picture and the clock each get
    // a wait of their own.
    EXPECT_TRUE(waitFor([&] { return surface->videoView()->lastFrameRGB(w, h, rgb); }, 5000));
    EXPECT_TRUE(waitFor([&] { return player_->getCurrentPlaybackTime() > 0.0; }, 5000));

    // Another player's notification is not this player's business.
    const size_t seen = delegate_->events.size();
    // Never played: it only serves as a different sender. Its notification carries reason 1, which
    // from the player's own media would be reported as event 6, so an unchanged event count shows
    // that the sender is checked.
    auto other = media::Player::createSoftware("http://127.0.0.1:1/none.flv");
    Json::Value info;
    info[media::kPlayerPlaybackDidFinishReasonUserInfoKey] = 1;
    base::NotificationCenter::defaultCenter().post(media::kPlayerPlaybackDidFinishNotification, info, other.get());
    EXPECT_EQ(delegate_->events.size(), seen);
    EXPECT_TRUE(player_->isVideoLoaded());

    // Stopping drops the media player without a finish event.
    player_->stop();
    // Gives a late finish notification the chance to arrive; without this the check for no event 7
    // would prove little.
    idle();
    EXPECT_FALSE(player_->isVideoLoaded());
    EXPECT_EQ(player_->player(), nullptr);
    EXPECT_EQ(player_->videoSurface(), nullptr);
    EXPECT_TRUE(player_->playerView()->subviews().empty());
    EXPECT_EQ(player_->getCurrentPlaybackTime(), 0);
    EXPECT_FALSE(delegate_->saw(kKXPlayerEventFinished));
}

TEST_F(PlayerStreamTest, AStallShowsTheSpinnerAndTheRefillHidesIt) {
    player_->setPlayerContentString(standin_.cdn().liveUrl("stall"));
    ASSERT_TRUE(waitPlaying());
    // The connection stays but data stops, so the spinner is due only once the buffered part has
    // played out, hence the wait.
    standin_.cdn().pause("stall");
    ASSERT_TRUE(waitFor([&] { return overlay().state() == State::Loading; }, 8000));
    EXPECT_FALSE(player_->isPlaying());
    EXPECT_FALSE(delegate_->saw(kKXPlayerEventBufferBegin));  // event 5 is the front client's alone
    standin_.cdn().resume("stall");
    ASSERT_TRUE(waitFor([&] { return overlay().state() == State::Hidden; }, 8000));
    EXPECT_TRUE(player_->isPlaying());
    // Running dry is not an end: the same media player carries on after the refill.
    EXPECT_FALSE(delegate_->saw(kKXPlayerEventFinished));
}

TEST_F(PlayerStreamTest, AStreamThatCannotPlayShowsTheErrorAndSendsSixNeverSeven) {
    // Set before the open, so the very first request already fails.
    standin_.cdn().setMissing("gone", true);
    player_->setPlayerContentString(standin_.cdn().liveUrl("gone"));
    ASSERT_TRUE(waitFor([&] { return delegate_->saw(kKXPlayerEventPlayError); }));
    // A wrongly sent event 7 could follow event 6, so the queue is drained before its absence is
    // checked.
    idle();
    EXPECT_FALSE(delegate_->saw(kKXPlayerEventFinished));
    EXPECT_FALSE(player_->isVideoLoaded());
    EXPECT_FALSE(player_->isPlaying());
    EXPECT_EQ(overlay().state(), State::Error);
    EXPECT_EQ(overlay().errorLabel()->text(), "请切换其它线路");
}

TEST_F(PlayerStreamTest, HardwareDecodingOpensHlsWithTheMoviePlayerAndEachOpenChoosesAnew) {
    auto& hls = *standin_->feature<standin::Hls>("hls");
    // The choice is read when a stream is opened, so it has to be set before the address. Changing
    // it later does not touch the player already running.
    player_->setCurrentUseSoftDecode(false);
    player_->setPlayerContentString(hls.playlistUrl("room1"));
    auto movie = player_->player();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->engine(), media::PlayerEngine::MoviePlayer);
    EXPECT_EQ(movie->controlStyle(), media::ControlStyle::None);
    ASSERT_TRUE(waitPlaying()) << movie->lastErrorMessage();

    // Re-open while playing: the old player is shut down and its picture removed first.
    player_->setCurrentUseSoftDecode(true);
    // Without this, waitPlaying would be met by the playing event of the first open.
    delegate_->events.clear();
    player_->setPlayerContentString(standin_.cdn().liveUrl("room1"));
    EXPECT_TRUE(player_->isVideoLoaded());
    // movie still refers to the first media player, which makes it possible to see that it was
    // stopped and not merely replaced.
    EXPECT_FALSE(movie->isPlaying());
    // Exactly one subview: the old picture was taken out, not covered by the new one.
    ASSERT_EQ(player_->playerView()->subviews().size(), 1u);
    EXPECT_EQ(player_->videoSurface()->videoView(), player_->player()->view());
    EXPECT_EQ(player_->player()->engine(), media::PlayerEngine::Software);
    ASSERT_TRUE(waitPlaying());

    // The movie player takes HLS only: an FLV address fails with event 6.
    player_->setCurrentUseSoftDecode(false);
    delegate_->events.clear();
    player_->setPlayerContentString(standin_.cdn().liveUrl("room1"));
    ASSERT_TRUE(waitFor([&] { return delegate_->saw(kKXPlayerEventPlayError); }));
    EXPECT_FALSE(delegate_->saw(kKXPlayerEventFinished));
}

TEST_F(PlayerStreamTest, SeeksClampToTheRecordingAndItsEndIsEventSeven) {
    std::string error;
    const std::string clip = standin::ensureTestClip(standin_->cacheDir(), standin::TestClipSpec{}, error);
    // An empty path means the clip could not be made, and error then holds the reason.
    ASSERT_FALSE(clip.empty()) << error;
    player_->setPlayerContentString(clip);
    ASSERT_TRUE(waitPlaying());
    ASSERT_GT(player_->getDuration(), 3.0);
    // Playback has to pass 0.5 first. Only then can a position below 0.4 be the result of the seek
    // and not of a clip that has just started.
    ASSERT_TRUE(waitFor([&] { return player_->getCurrentPlaybackTime() > 0.5; }, 5000));
    player_->seekToPos(-5);  // to the start
    ASSERT_TRUE(waitFor([&] { return player_->getCurrentPlaybackTime() < 0.4; }, 5000));
    // Far beyond the duration, so the target is clamped to the end and playback finishes as if it
    // had run there.
    player_->seekToPos(1e6);  // to the end: the recording finishes
    ASSERT_TRUE(waitFor([&] { return delegate_->saw(kKXPlayerEventFinished); }, 5000));
    EXPECT_FALSE(delegate_->saw(kKXPlayerEventPlayError));
    EXPECT_FALSE(player_->isVideoLoaded());
    EXPECT_FALSE(player_->isPlaying());
}

}  // namespace
