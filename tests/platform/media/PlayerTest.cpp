// The software engine against the stand-in CDN's live HTTP-FLV, a pipe and dead inputs.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "PlayerTestSupport.h"
#include "platform/base/Clock.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/TestClip.h"

namespace media::test {
namespace {

using std::chrono::milliseconds;

class PlayerFlvTest : public StandinTest {
protected:
    // The recorder subscribes before prepareToPlay(), because notifications posted while preparing
    // would otherwise be missed. The caller owns the returned player; the recorder holds only a
    // raw pointer to it.
    std::shared_ptr<Player> open(const std::string& url, PlayerOptions options = PlayerOptions::defaultOptions()) {
        auto player = Player::createSoftware(url, options);
        recorder_ = std::make_unique<Recorder>(player.get());
        player->prepareToPlay();
        return player;
    }
    // Polls the player itself, not the recorder, so the matching notifications may still be queued
    // on the main loop when this returns true. The load state is a bit set, hence the mask instead
    // of a comparison.
    bool waitPlaying(Player& player, int timeoutMs = 15000) {
        return waitFor([&] {
            return player.statistics().firstVideoFrameMs >= 0 && player.playbackState() == PlaybackState::Playing &&
                   (player.loadState() & LoadStatePlaythroughOK);
        }, timeoutMs);
    }
    // Waits for the notification to be delivered, not for the player's state, so after true the
    // pointer from recorder().finish() can be dereferenced.
    bool waitFinish(int timeoutMs = 15000) {
        return waitFor([&] { return recorder_->finish() != nullptr; }, timeoutMs);
    }
    Recorder& recorder() { return *recorder_; }

    // Compares the player's address but never follows it, so it may outlive the player that a test
    // holds in a local variable.
    std::unique_ptr<Recorder> recorder_;
};

TEST_F(PlayerFlvTest, LiveFlvPreparesBuffersAndPlaysWithAdvancingClock) {
    auto player = open(service().cdn().liveUrl("room1"));
    ASSERT_TRUE(waitPlaying(*player)) << player->lastErrorMessage();

    // prepared -> playable/playthrough-OK -> playing, in that order.
    // The player's state changes before its notification reaches the main loop.
    auto findPlaying = [&] {
        // Every playback state change has the same notification name, so the wanted state has to
        // be matched in the user info.
        return recorder().find(kPlayerPlaybackStateDidChangeNotification, [](const Json::Value& info) {
            return info[kPlayerPlaybackStateUserInfoKey].asInt() == static_cast<int>(PlaybackState::Playing);
        });
    };
    ASSERT_TRUE(waitFor([&] { return findPlaying() >= 0; }, 5000));
    const int prepared = recorder().find(kPlayerIsPreparedToPlayDidChangeNotification);
    // Both bits must be set in the same notification; one that carries Playable alone does not
    // match. If none matches, the index is -1 and the comparison with prepared fails, which is why
    // only prepared has a check of its own.
    const int playable = recorder().findLoadState(LoadStatePlayable | LoadStatePlaythroughOK);
    const int playing = findPlaying();
    ASSERT_GE(prepared, 0);
    EXPECT_LT(prepared, playable);
    EXPECT_LT(playable, playing);
    EXPECT_TRUE(player->isPreparedToPlay());
    EXPECT_EQ(player->duration(), 0.0);  // live

    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(player->lastFrameRGB(width, height, rgb));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    // Three bytes per pixel with no padding between rows: 320 * 240 * 3 = 230400.
    EXPECT_EQ(rgb.size(), size_t(320 * 240 * 3));
    EXPECT_TRUE(player->view()->lastFrameRGB(width, height, rgb));

    const double t0 = player->currentPlaybackTime();
    const int64_t shown0 = player->statistics().videoFramesShown;
    // At 25 frames per second 0.8 s of clock is about 20 pictures, so the limit of 10 below leaves
    // room for a slow machine.
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() >= t0 + 0.8; }, 5000));
    const PlayerStatistics stats = player->statistics();
    EXPECT_GT(stats.videoFramesShown, shown0 + 10);  // ~25 fps on the clock
    EXPECT_GT(stats.audioFramesDecoded, 0);
    EXPECT_GT(stats.audioBytesDecoded, 0);
    EXPECT_GT(stats.bytesRead, 0);
    EXPECT_EQ(player->bufferingProgress(), 100);
    EXPECT_GE(player->playableDuration(), player->currentPlaybackTime());

    // Pause stops the clock and reports the state; play resumes.
    player->pause();
    EXPECT_EQ(player->playbackState(), PlaybackState::Paused);
    const double pausedAt = player->currentPlaybackTime();
    // The predicate is never true, so this spends the full 300 ms while the main loop keeps
    // running. The clock then has had time to move if pausing did not hold it.
    waitFor([] { return false; }, 300);
    EXPECT_NEAR(player->currentPlaybackTime(), pausedAt, 0.01);
    player->play();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() > pausedAt + 0.2; }, 3000));
    // The Paused notification was delivered during the waits above, since those run the main loop.
    EXPECT_GE(recorder().find(kPlayerPlaybackStateDidChangeNotification, [](const Json::Value& info) {
        return info[kPlayerPlaybackStateUserInfoKey].asInt() == static_cast<int>(PlaybackState::Paused);
    }), 0);
    EXPECT_EQ(recorder().finish(), nullptr);
}

TEST_F(PlayerFlvTest, StallsWhenTheStreamPausesAndRecoversWhenItResumes) {
    auto player = open(service().cdn().liveUrl("stall"));
    ASSERT_TRUE(waitPlaying(*player));
    // Marks the end of what has been recorded so far. Searches from this index skip the load
    // states of the start-up and see only what the pause causes.
    const int before = static_cast<int>(recorder().seen.size());

    service().cdn().pause("stall");
    ASSERT_TRUE(waitFor([&] { return recorder().findLoadState(LoadStateStalled, before) >= 0; }, 5000));
    // An exact comparison: the Playable and PlaythroughOK bits must be gone while the player is
    // stalled, not merely joined by the Stalled bit.
    EXPECT_EQ(player->loadState(), unsigned(LoadStateStalled));
    EXPECT_LT(player->bufferingProgress(), 100);
    const double stalledAt = player->currentPlaybackTime();
    waitFor([] { return false; }, 300);
    EXPECT_NEAR(player->currentPlaybackTime(), stalledAt, 0.01);  // the clock waits for data
    EXPECT_TRUE(player->isPlaying());                               // still meant to play

    // Recovery has to be searched for after the stall. PlaythroughOK was already reported during
    // start-up, and a search from 0 would find that one and end the wait at once.
    const int stalled = recorder().findLoadState(LoadStateStalled, before);
    service().cdn().resume("stall");
    ASSERT_TRUE(waitFor([&] { return recorder().findLoadState(LoadStatePlaythroughOK, stalled) >= 0; }, 5000));
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() > stalledAt + 0.3; }, 5000));
    // One pause gives one stall; a count above 1 would mean that the player flickered between
    // stalled and playing while it refilled.
    EXPECT_EQ(player->statistics().stallCount, 1);
    EXPECT_EQ(recorder().finish(), nullptr);
}

// Whatever the cause, a failed input must end in exactly one finish notification with the
// PlaybackError reason, a negative code and a message that is not empty.
TEST_F(PlayerFlvTest, BadInputsFinishWithTheErrorReason) {
    struct Case {
        const char* what;
        // A function rather than a string, so the CDN is set up and the closed port is picked just
        // before the case runs, not while the table is built.
        std::function<std::string()> url;
    };
    const std::vector<Case> cases = {
        {"closed loopback port", [] { return "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/live/x.flv"; }},
        {"missing stream (404)", [this] {
             // The CDN cases use different stream names, so a setting made for one does not affect
             // the stream of another.
             service().cdn().setMissing("gone", true);
             return service().cdn().liveUrl("gone");
         }},
        {"cut inside the header tags", [this] {
             service().cdn().truncateAfter("cut-head", 40);
             return service().cdn().liveUrl("cut-head");
         }},
        {"cut inside a media tag", [this] {
             service().cdn().truncateAfter("cut-mid", 60000);  // some tags in, then mid-tag
             return service().cdn().liveUrl("cut-mid");
         }},
        {"missing file", [] { return std::string("/nonexistent/korvel/stream.flv"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // open() brings a new recorder for each case, so the count of 1 below covers this player
        // alone.
        auto player = open(c.url());
        ASSERT_TRUE(waitFinish()) << "no finish";
        const Json::Value& info = *recorder().finish();
        EXPECT_EQ(info[kPlayerPlaybackDidFinishReasonUserInfoKey].asInt(), static_cast<int>(FinishReason::PlaybackError));
        EXPECT_LT(info[kPlayerErrorUserInfoKey].asInt(), 0);
        EXPECT_FALSE(info[kPlayerErrorMessageUserInfoKey].asString().empty());
        // The code kept by the player and the code sent with the notification must agree, as
        // callers may read either.
        EXPECT_EQ(player->lastError(), info[kPlayerErrorUserInfoKey].asInt());
        EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
        EXPECT_EQ(recorder().count(kPlayerPlaybackDidFinishNotification), 1);
        player->shutdown();
    }
}

// A server that accepts connections and never answers: reads block until interrupted.
class SilentServer {
public:
    // The zeroed address leaves the port at 0, which lets the kernel choose a free one. No
    // accept() is needed: a client's connect succeeds from the listen backlog, and its read then
    // waits.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);  // the kernel completes handshakes; nobody ever replies
        // Reads back the port that the kernel chose; it is known only after bind().
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // The address holds the port in network byte order, while the URL needs the host's number.
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// shutdown() has to interrupt a read that would not return by itself. The cases block at different
// points: waiting for the HTTP answer, waiting for a pipe's writer, and in the middle of a stream
// that already plays.
TEST_F(PlayerFlvTest, ShutdownReturnsPromptlyWhileAReadBlocks) {
    SilentServer silent;
    // The process id keeps test processes that run at the same time from sharing a pipe.
    const std::string fifo = (std::filesystem::temp_directory_path() /
                              ("korvel-media-" + std::to_string(::getpid()) + ".fifo")).string();
    ::unlink(fifo.c_str());
    // mkfifo() fails if the path exists, so a pipe left by an earlier run with the same id is
    // unlinked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::string url;
        bool playFirst;  // wait until it plays, then starve it
    };
    const std::vector<Case> cases = {
        {"server never answers", "http://127.0.0.1:" + std::to_string(silent.port()) + "/live/x.flv", false},
        {"named pipe without a writer", fifo, false},
        {"live stream paused mid-play", service().cdn().liveUrl("frozen"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = open(c.url);
        if (c.playFirst) {
            ASSERT_TRUE(waitPlaying(*player));
            service().cdn().pause("frozen");
            // Stalled alone means that the buffered data has run out, so the player is waiting for
            // bytes that do not come.
            ASSERT_TRUE(waitFor([&] { return player->loadState() == LoadStateStalled; }, 5000));
        } else {
            waitFor([] { return false; }, 300);  // let the read thread block
            EXPECT_FALSE(player->isPreparedToPlay());
        }
        // A monotonic clock, so a change of the system time cannot distort the measured duration.
        const int64_t start = base::monotonicMs();
        player->shutdown();
        EXPECT_LT(base::monotonicMs() - start, 1000);
        // Lets the main loop deliver whatever is still queued. Without this turn a wrongly posted
        // finish would sit in the queue and the check below would pass regardless.
        base::RunLoop::main().runUntilIdle();
        EXPECT_EQ(recorder().finish(), nullptr);  // stopping is not a failure
    }
    ::unlink(fifo.c_str());
}

TEST_F(PlayerFlvTest, NamedPipePlaysUntilTheWriterClosesThenEnds) {
    // The tags are taken directly from the CDN further down, so its clip has to be prepared first.
    ASSERT_TRUE(service().cdn().prepare()) << service().cdn().lastError();
    const std::string fifo = (std::filesystem::temp_directory_path() /
                              ("korvel-media-pipe-" + std::to_string(::getpid()) + ".fifo")).string();
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // About one second of the clip, as the front client would write it.
    std::string bytes = standin::flv::fileHeader(true, true);
    // The header tags go before the media tags, as a decoder needs the stream's configuration
    // before the first picture or sound.
    for (const auto& tag : service().cdn().headerTags()) bytes += standin::flv::encodeTag(tag);
    for (const auto& tag : service().cdn().mediaTags()) {
        // Relies on the tags being in timestamp order: a tag at 1000 ms is still written, and the
        // first later one ends the loop.
        if (tag.timestampMs > 1000) break;
        bytes += standin::flv::encodeTag(tag);
    }
    auto player = open(fifo);
    // Writing needs its own thread. Opening the pipe blocks until the player opens the other end,
    // and a full pipe blocks until the player reads, while this thread must run the main loop to
    // receive the finish. The lambda uses fifo and bytes by reference, so it is joined before they
    // go.
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (size_t off = 0; off < bytes.size();) {
            // write() may take fewer bytes than offered, so the offset moves by what was really
            // written.
            ssize_t n = ::write(fd, bytes.data() + off, std::min<size_t>(4096, bytes.size() - off));
            if (n <= 0) break;
            off += size_t(n);
        }
        ::close(fd);
    });
    ASSERT_TRUE(waitFinish(10000));
    // The pipe ends for the reader only when the writer closes it, so by now the thread is at its
    // end and the join is short.
    writer.join();
    EXPECT_EQ((*recorder().finish())[kPlayerPlaybackDidFinishReasonUserInfoKey].asInt(),
              static_cast<int>(FinishReason::PlaybackEnded));
    const PlayerStatistics stats = player->statistics();
    // Timestamps from 0 to 1000 ms at 25 frames per second are about 26 pictures; 20 leaves some
    // margin.
    EXPECT_GE(stats.videoFramesShown, 20);  // every picture's time came before the end
    EXPECT_EQ(stats.bytesRead > 0, true);
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    ::unlink(fifo.c_str());
}

TEST_F(PlayerFlvTest, CodecOptionsReachTheDecoderAndBadOnesAreRefused) {
    PlayerOptions options = PlayerOptions::defaultOptions();
    options.setCodecOptionInt("skip_loop_filter", 8);
    options.setCodecOptionInt("skip_frame", -16);
    auto player = open(service().cdn().liveUrl("opts"), options);
    // Reaching the playing state shows that the decoder opened with both options set.
    ASSERT_TRUE(waitPlaying(*player));
    player->shutdown();

    // A discard level FFmpeg does not accept leaves no decoder, which is an error, not a hang.
    PlayerOptions bad = PlayerOptions::defaultOptions();
    bad.setCodecOption("skip_frame", "not-a-level");
    // The player is kept in a variable so that it is still alive when its finish notification
    // arrives; open() has also pointed the recorder at it.
    auto refused = open(service().cdn().liveUrl("opts-bad"), bad);
    ASSERT_TRUE(waitFinish());
    EXPECT_EQ((*recorder().finish())[kPlayerPlaybackDidFinishReasonUserInfoKey].asInt(),
              static_cast<int>(FinishReason::PlaybackError));
}

TEST_F(PlayerFlvTest, FileWithoutAutoplayWaitsForPlayAndSeeksWithinItsDuration) {
    std::string error;
    const std::string clip = standin::ensureTestClip(service().cacheDir(), standin::TestClipSpec{}, error);
    ASSERT_FALSE(clip.empty()) << error;
    auto player = Player::createSoftware(clip);
    // The steps of open() are written out here because autoplay has to be switched off before
    // prepareToPlay().
    recorder_ = std::make_unique<Recorder>(player.get());
    player->setShouldAutoplay(false);
    player->prepareToPlay();
    ASSERT_TRUE(waitFor([&] { return (player->loadState() & LoadStatePlaythroughOK) != 0; }, 5000));
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);  // buffered, but not asked to play
    EXPECT_NEAR(player->duration(), 4.0, 0.2);
    // Gives the player time to show a picture by mistake, so that the count of 0 below means
    // something.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(player->statistics().videoFramesShown, 0);

    player->play();
    ASSERT_TRUE(waitFor([&] { return player->statistics().videoFramesShown > 0; }, 3000));
    player->setCurrentPlaybackTime(2.5);
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() >= 2.5; }, 3000));
    EXPECT_LT(player->currentPlaybackTime(), 3.5);  // jumped, not played through
    player->setCurrentPlaybackTime(-5);             // clamped to the start
    // -5 becomes 0. The clock stood at 2.5 or more before, so a value below 1.0 can only come from
    // the jump back.
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() < 1.0; }, 3000));
    EXPECT_EQ(recorder().finish(), nullptr);
}

TEST_F(PlayerFlvTest, ShutdownDropsUndeliveredNotifications) {
    auto player = open(service().cdn().liveUrl("quiet"));
    ASSERT_TRUE(waitPlaying(*player));
    // Delivers what is left from the start-up, so that the count taken next is complete and a late
    // arrival cannot be mistaken for the pause.
    base::RunLoop::main().runUntilIdle();
    const size_t seen = recorder().seen.size();
    player->pause();     // queues a notification ...
    player->shutdown();  // ... that must not arrive for a player that is gone
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder().seen.size(), seen);
    // Calls after shutdown are harmless and read as nothing playing.
    player->play();
    player->setCurrentPlaybackTime(10);
    EXPECT_FALSE(player->isPlaying());
}

// Plays hand their threads back: one per role stays for the next play, however many plays ran
// at once, and the next plays run on them.
TEST_F(PlayerFlvTest, EndedPlaysKeepOneThreadPerRoleForTheNext) {
    std::vector<std::shared_ptr<Player>> players;
    for (int i = 0; i < 3; ++i) {
        // Created without open(), which would replace the recorder each time; this test reads only
        // the players themselves.
        players.push_back(Player::createSoftware(service().cdn().liveUrl("kept" + std::to_string(i))));
        players.back()->prepareToPlay();
    }
    // All three must be playing together, so that three threads per role, nine in total, are in
    // use before any is handed back.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(players.begin(), players.end(), [](auto& p) { return p->statistics().firstVideoFrameMs >= 0; });
    }, 15000));
    for (auto& player : players) player->shutdown();
    // Read with no wait in between, so the threads must be back by the time shutdown() returns. Of
    // the nine, one per role is kept.
    EXPECT_EQ(Player::keptThreads(), 3u);  // read, video, audio
    players.clear();

    for (int round = 0; round < 2; ++round) {
        auto player = open(service().cdn().liveUrl("again" + std::to_string(round)));
        ASSERT_TRUE(waitPlaying(*player)) << player->lastErrorMessage();
        // Zero shows that the new play runs on the kept threads; had it started its own, three
        // would still be counted here.
        EXPECT_EQ(Player::keptThreads(), 0u) << "the play took the kept threads";
        player->shutdown();
        EXPECT_EQ(Player::keptThreads(), 3u);
    }
}

}  // namespace
}  // namespace media::test
