// The sound path: the ring and its audio clock on a manual clock, the rule that keeps video
// in step, SDL's output on its dummy and file-writing drivers, and a stand-in stream heard.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "PlayerTestSupport.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioRing.h"
#include "platform/media/SystemVolume.h"
#include "support/TempDir.h"
#include "tools/standin/Cdn.h"

namespace media::test {
namespace {

std::vector<uint8_t> tone(size_t frames, int channels, int16_t level) {
    std::vector<uint8_t> pcm(frames * channels * 2);
    for (size_t i = 0; i < frames * channels; ++i) {
        const auto v = static_cast<uint16_t>(i % 2 ? level : -level);
        pcm[2 * i] = v & 0xff;
        pcm[2 * i + 1] = v >> 8;
    }
    return pcm;
}
int16_t sampleAt(const std::vector<uint8_t>& pcm, size_t i) {
    return static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
}

TEST(AudioRingTest, PullsAtTheStreamRateAndItsClockIsWhatIsHeard) {
    auto clock = std::make_shared<base::ManualClock>(1000);
    AudioRing ring(48000, 2, 0.5, clock);
    ASSERT_TRUE(ring.write(tone(24000, 2, 1000).data(), 24000 * 4, 10.0));  // 0.5 s from 10.0
    std::vector<uint8_t> out(4800 * 4, 0xee);                                // 0.1 s a pull

    ring.pull(out.data(), out.size(), 1.0);  // not running: silence, no clock
    EXPECT_EQ(sampleAt(out, 1), 0);
    EXPECT_TRUE(std::isnan(ring.clock()));

    ring.setRunning(true);
    ring.pull(out.data(), out.size(), 0.5);
    EXPECT_EQ(sampleAt(out, 1), 500);  // the volume scales
    EXPECT_DOUBLE_EQ(ring.clock(), 10.0);
    clock->advance(40);
    EXPECT_NEAR(ring.clock(), 10.04, 1e-9);
    clock->advance(500);  // no further than the block the device has
    EXPECT_NEAR(ring.clock(), 10.1, 1e-9);
    ring.pull(out.data(), out.size(), 1.0);
    EXPECT_NEAR(ring.clock(), 10.1, 1e-9);
    EXPECT_EQ(ring.pulledBytes(), int64_t(2 * out.size()));

    // A new timed block after a gap: its own time counts once its samples are heard.
    ASSERT_TRUE(ring.write(tone(4800, 2, 1000).data(), 4800 * 4, 20.0));
    for (int i = 0; i < 3; ++i) ring.pull(out.data(), out.size(), 1.0);
    EXPECT_NEAR(ring.clock(), 10.4, 1e-9);
    ring.pull(out.data(), out.size(), 1.0);
    EXPECT_NEAR(ring.clock(), 20.0, 1e-9);

    // Run dry while playing: no clock to tell, silence out.
    ring.pull(out.data(), out.size(), 1.0);
    EXPECT_TRUE(std::isnan(ring.clock()));
    EXPECT_EQ(sampleAt(out, 1), 0);

    // A full ring holds the writer until the device takes samples; cancel frees it.
    AudioRing small(8000, 1, 0.5, clock);
    const auto second = tone(8000, 1, 100);  // 1 s into 0.5 s
    bool wrote = false;
    std::thread writer([&] { wrote = small.write(second.data(), second.size(), 0.0); });
    small.setRunning(true);
    std::vector<uint8_t> take(8000);
    while (small.pulledBytes() < int64_t(second.size())) small.pull(take.data(), take.size(), 1.0);
    writer.join();
    EXPECT_TRUE(wrote);
    small.cancel();
    EXPECT_FALSE(small.write(second.data(), 2, 0.0));
}

TEST(AvSyncTest, VideoWaitsForDropsToOrJumpsWithTheAudioClock) {
    struct Case {
        double frame, audio;
        AvAction action;
    } cases[] = {
        {10.000, 10.000, AvAction::Show}, {10.030, 10.000, AvAction::Wait}, {10.005, 10.000, AvAction::Wait},
        {9.980, 10.000, AvAction::Show},  {9.950, 10.000, AvAction::Drop},  {8.000, 10.000, AvAction::Drop},
        {20.000, 10.000, AvAction::Show},  // a timestamp jump is not waited for
        {5.000, 10.000, AvAction::Show},   {10.0, NAN, AvAction::Show},
    };
    for (const auto& c : cases) {
        const AvDecision d = avDecide(c.frame, c.audio);
        EXPECT_EQ(d.action, c.action) << c.frame << " against " << c.audio;
        if (d.action == AvAction::Wait) {
            EXPECT_LE(d.waitSec, 0.01);
        }
    }
}

TEST(AudioOutputTest, OpensAtTheStreamRateOrReportsNoDeviceOnce) {
    auto ring = std::make_shared<AudioRing>(22050, 2, 0.5);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(AudioOutput::open(ring), nullptr);
    EXPECT_TRUE(AudioOutput::reportedNoDevice());

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(ring->write(tone(5000, 2, 1000).data(), 5000 * 4, 0.0));
    ring->setRunning(true);
    auto output = AudioOutput::open(ring);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->driver(), "dummy");
    EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return ring->pulledBytes() > 0; }, 5000));
    output.reset();  // closes while the callback may run
    unsetenv("SDL_AUDIODRIVER");
}

class PlayerSoundTest : public StandinTest {};

TEST_F(PlayerSoundTest, StreamIsHeardOnTheFileDriverAndPicturesKeepToItsClock) {
    testsupport::TempDir dir(false);
    const std::string file = dir.path() + "/sound.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    AudioOutput::setEnabled(true);
    SystemVolume::shared().setVolume(1.0);

    auto player = Player::createSoftware(service().cdn().liveUrl("room1"));
    const int64_t openedMs = base::monotonicMs();
    player->prepareToPlay();
    ASSERT_TRUE(waitFor([&] { return player->statistics().audioOutput && player->currentPlaybackTime() > 0; }, 15000))
        << player->lastErrorMessage();
    const double t0 = player->currentPlaybackTime();
    // Long enough for the two clocks to drift apart if they were not kept together.
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() >= t0 + 30.0; }, 60000));
    const double played = player->currentPlaybackTime() - t0;
    const PlayerStatistics stats = player->statistics();
    player->shutdown();
    const double openSec = static_cast<double>(base::monotonicMs() - openedMs) / 1000.0;
    AudioOutput::setEnabled(false);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    SystemVolume::shared().setVolume(0.5);

    EXPECT_GT(stats.videoFramesShown, 300);  // about 750 at 25 fps
    EXPECT_LT(stats.avOffsetMaxMs, 100.0);

    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> pcm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double fileSec = static_cast<double>(pcm.size()) / (44100.0 * 2);  // the clip's tone: mono, 44.1 kHz
    EXPECT_GE(fileSec, played - 0.3);   // the device wrote while the stream played...
    EXPECT_LE(fileSec, openSec + 0.5);  // ...and no faster than real time
    double energy = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) energy += std::abs(sampleAt(pcm, i / 2));
    EXPECT_GT(energy / static_cast<double>(pcm.size() / 2), 500.0) << "the file is silence";
}

}  // namespace
}  // namespace media::test
