// Shared by the first-frame benches: the time to a player's first picture and the direct line's
// rounds (the player on the stand-in's FLV line), the baseline of each path's ratio.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerOptions.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/Standin.h"

namespace firstframe {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;

// The decoder settings of every line: the room's software-decoding options, and one decoding
// thread. With "auto" the decoder starts a slice thread per core one after the other before the
// first picture; on a loaded machine that start-up alone took tens of milliseconds, the same on
// both lines, which pulls every ratio towards 1. The 320x240 test stream needs one thread.
// KORVEL_DECODER_THREADS overrides the count ("auto" as the player would choose).
inline media::PlayerOptions options() {
    media::PlayerOptions options = media::PlayerOptions::defaultOptions();
    options.setCodecOptionInt("skip_loop_filter", 8);
    options.setCodecOptionInt("skip_frame", -16);
    const char* threads = std::getenv("KORVEL_DECODER_THREADS");
    options.setCodecOption("threads", threads && *threads ? threads : "1");
    return options;
}

inline long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Milliseconds from `start` to the first decoded picture of `url`, -1 without one. The end is the
// decode thread's own stamp of that picture, not the moment the run loop next looks. `faults`, if
// given, gets the process's minor page faults from creating the player to that picture (read
// when the run loop sees it): the pages the player touched first, on every line alike.
inline double firstPicture(const std::string& url, Clock::time_point start, long* faults = nullptr) {
    const long faultsBefore = minorFaults();
    auto player = media::Player::createSoftware(url, options());
    player->prepareToPlay();
    const bool ok = base::RunLoop::main().runUntil(
        [&] { return player->statistics().firstVideoFrameMs >= 0 || player->lastError() != 0; }, 20000);
    if (faults) *faults = minorFaults() - faultsBefore;
    const int64_t at = player->statistics().firstVideoFrameSteadyNs;
    player->shutdown();
    if (!ok || at < 0) return -1;
    const Clock::time_point shown{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(at))};
    return std::chrono::duration<double, std::milli>(shown - start).count();
}

template <typename T>
inline T median(std::vector<T> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The player's first-touch figures of a line's rounds: the median of minor faults per round and
// how many rounds took more than kFaultRound of them (a cold round).
constexpr long kFaultRound = 500;
struct Faults {
    std::vector<long> rounds;
    void report(benchmark::State& state) const {
        state.counters["minflt"] = static_cast<double>(median(rounds));
        state.counters["cold_rounds"] = static_cast<double>(cold());
    }
    long cold() const { return std::count_if(rounds.begin(), rounds.end(), [](long f) { return f > kFaultRound; }); }
    std::string text() const {
        return std::to_string(median(rounds)) + " faults, " + std::to_string(cold()) + "/" +
               std::to_string(rounds.size()) + " rounds > " + std::to_string(kFaultRound);
    }
};

// The direct line's rounds, each on a new stream name; the median in ms.
inline double directRounds(benchmark::State& state, standin::Service& service, Faults* faults = nullptr) {
    std::vector<double> samples;
    Faults local;
    if (!faults) faults = &local;
    int round = 0;
    for (auto _ : state) {
        long f = 0;
        double ms = firstPicture(service.cdn().liveUrl("direct" + std::to_string(round++)), Clock::now(), &f);
        faults->rounds.push_back(f);
        if (ms < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    const double m = median(samples);
    state.counters["first_frame_ms"] = m;
    faults->report(state);
    return m;
}

}  // namespace firstframe
