// Live HLS from the stand-in CDN: its playlist, and both engines playing it.
#include "PlayerTestSupport.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/Hls.h"

#include <regex>

namespace media::test {
namespace {

class HlsTest : public StandinTest {
protected:
    std::vector<std::string> features() const override { return {"cdn", "hls"}; }
    standin::Hls& hls() { return *service().feature<standin::Hls>("hls"); }

    std::shared_ptr<Player> open(PlayerEngine engine, const std::string& url) {
        auto player = Player::create(engine, url);
        // The recorder is attached before preparation starts, so early notifications are caught
        // too.
        recorder_ = std::make_unique<Recorder>(player.get());
        player->prepareToPlay();
        return player;
    }
    // Playing means three things at once: a picture has been shown (the time is -1 until then),
    // the state is Playing, and the load flags include playthrough.
    bool waitPlaying(Player& player, int timeoutMs = 20000) {
        return waitFor([&] {
            return player.statistics().firstVideoFrameMs >= 0 && player.playbackState() == PlaybackState::Playing &&
                   (player.loadState() & LoadStatePlaythroughOK);
        }, timeoutMs);
    }
    std::unique_ptr<Recorder> recorder_;
};

TEST_F(HlsTest, PlaylistSlidesWithTheClockAndListsOnlyFinishedSegments) {
    ASSERT_TRUE(hls().prepare()) << hls().lastError();
    // 1 s segments, a window of 4: at 0.5 s nothing is finished; at 7.2 s segments 3..6.
    EXPECT_EQ(hls().playlistAt(500, "s").find(".ts"), std::string::npos);
    // At 7.2 s segments 0 to 6 have ended and segment 7 is still under way; the last four of the
    // finished ones are 3 to 6.
    const std::string text = hls().playlistAt(7200, "s");
    EXPECT_EQ(text.rfind("#EXTM3U\n", 0), 0u);
    EXPECT_NE(text.find("#EXT-X-MEDIA-SEQUENCE:3\n"), std::string::npos);
    std::smatch target;
    ASSERT_TRUE(std::regex_search(text, target, std::regex("#EXT-X-TARGETDURATION:([0-9]+)\n"))) << text;
    // Matches a duration line only together with the segment address right after it: group 1 is
    // the length, group 2 the sequence number.
    std::regex segment("#EXTINF:([0-9.]+),\ns/([0-9]+)\\.ts\n");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), segment); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[2]);
        EXPECT_NEAR(std::stod((*it)[1]), 1.0, 0.05);
        EXPECT_LE(std::stod((*it)[1]), std::stod(target[1]));  // no segment longer than the target
    }
    EXPECT_EQ(names, (std::vector<std::string>{"3", "4", "5", "6"}));  // across the clip's loop at 4 s

    // A segment is a TS stream (sync byte every 188 bytes) and later loops differ in timestamps.
    std::string error;
    const std::string first = hls().segment(0, error);
    ASSERT_FALSE(first.empty()) << error;
    EXPECT_EQ(first.size() % 188, 0u);
    // An assertion, so that a broken stream stops at its first bad packet and does not report
    // every one.
    for (size_t i = 0; i < first.size(); i += 188) ASSERT_EQ(first[i], 0x47) << "at " << i;
    // The clip holds four segments, so number 4 is number 0 again, one loop later.
    EXPECT_NE(hls().segment(4, error), first);  // same pictures, next loop's clock
}

TEST_F(HlsTest, PlaylistStopsGrowingWhilePausedAndRefusesUnlistedSegments) {
    // Requests go straight to the handler, with no connection in between.
    auto http = [&](const std::string& path) {
        standin::Request request;
        request.method = "GET";
        request.path = path;
        return hls().handle(request);
    };
    // Asking for the playlist is what opens the stream, so this has to come before the segment
    // requests.
    EXPECT_EQ(http("/hls/p.m3u8").status, 200);
    const int64_t latest = hls().latestSequence("p");
    // With a window of four, segments 0 to 3 are already there at the start.
    EXPECT_EQ(latest, 3);  // starts a window in
    EXPECT_EQ(http("/hls/p/3.ts").status, 200);
    // Two ahead and not one, because the next segment may be finished in real time between these
    // calls.
    EXPECT_EQ(http("/hls/p/" + std::to_string(latest + 2) + ".ts").status, 404);  // not made yet
    EXPECT_EQ(http("/hls/p/x.ts").status, 404);
    EXPECT_EQ(http("/hls/other/0.ts").status, 404);  // a stream nobody opened

    hls().pause("p");
    // Longer than one segment of 1 s, so a stream that was not paused would have moved on by now.
    waitFor([] { return false; }, 1200);
    EXPECT_EQ(hls().latestSequence("p"), latest);
    hls().resume("p");
    EXPECT_TRUE(waitFor([&] { return hls().latestSequence("p") > latest; }, 3000));

    hls().setMissing("p", true);
    EXPECT_EQ(http("/hls/p.m3u8").status, 404);
}

TEST_F(HlsTest, BothEnginesPlayLiveHls) {
    for (PlayerEngine engine : {PlayerEngine::Software, PlayerEngine::MoviePlayer}) {
        SCOPED_TRACE(engine == PlayerEngine::Software ? "software" : "movie player");
        // Each engine gets a stream of its own, so the segment requests counted below are its own.
        const std::string name = engine == PlayerEngine::Software ? "soft" : "movie";
        auto player = open(engine, hls().playlistUrl(name));
        ASSERT_TRUE(waitPlaying(*player)) << player->lastErrorMessage();
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(player->lastFrameRGB(width, height, rgb));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        const double t = player->currentPlaybackTime();
        // A first picture alone is not enough; the playback time has to go on by half a second.
        ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() > t + 0.5; }, 5000));
        EXPECT_GT(hls().segmentRequests(name), 0);
        EXPECT_EQ(recorder_->finish(), nullptr);
        player->shutdown();
    }
}

TEST_F(HlsTest, HlsStallsWhileThePlaylistStopsGrowingAndRecovers) {
    auto player = open(PlayerEngine::Software, hls().playlistUrl("stall"));
    ASSERT_TRUE(waitPlaying(*player));
    // Searching starts after the events seen so far, so a stall during start-up is not taken for
    // the one caused here.
    const int before = static_cast<int>(recorder_->seen.size());
    hls().pause("stall");
    ASSERT_TRUE(waitFor([&] { return recorder_->findLoadState(LoadStateStalled, before) >= 0; }, 15000));
    const int stalled = recorder_->findLoadState(LoadStateStalled, before);
    hls().resume("stall");
    // Starts from the stall's position, which leaves out the playthrough state reported before it.
    ASSERT_TRUE(waitFor([&] { return recorder_->findLoadState(LoadStatePlaythroughOK, stalled) >= 0; }, 15000));
    EXPECT_EQ(recorder_->finish(), nullptr);
}

TEST_F(HlsTest, MoviePlayerRefusesAnythingButHls) {
    auto player = open(PlayerEngine::MoviePlayer, service().cdn().liveUrl("flv"));
    ASSERT_TRUE(waitFor([&] { return recorder_->finish() != nullptr; }, 10000));
    const Json::Value& info = *recorder_->finish();
    EXPECT_EQ(info[kPlayerPlaybackDidFinishReasonUserInfoKey].asInt(), static_cast<int>(FinishReason::PlaybackError));
    EXPECT_EQ(info[kPlayerErrorUserInfoKey].asInt(), kPlayerErrorUnsupportedFormat);
    EXPECT_EQ(player->lastError(), kPlayerErrorUnsupportedFormat);
    // The refusal comes before the player counts as prepared: -1 means that this notification was
    // never recorded.
    EXPECT_EQ(recorder_->find(kPlayerIsPreparedToPlayDidChangeNotification), -1);
    EXPECT_EQ(player->statistics().firstVideoFrameMs, -1);
}

}  // namespace
}  // namespace media::test
