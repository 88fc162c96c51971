// Shared by the first-frame benches: the time to a player's first picture and the direct line's
// rounds (the player on the stand-in's FLV line), the baseline of each path's ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/Standin.h"

namespace firstframe {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;

// Milliseconds from `start` to the first picture of `url`, -1 without one.
inline double firstPicture(const std::string& url, Clock::time_point start) {
    auto player = media::Player::createSoftware(url);
    player->prepareToPlay();
    const bool ok = base::RunLoop::main().runUntil(
        [&] { return player->statistics().firstVideoFrameMs >= 0 || player->lastError() != 0; }, 20000);
    const bool shown = ok && player->statistics().firstVideoFrameMs >= 0;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    player->shutdown();
    return shown ? ms : -1;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The direct line's rounds, each on a new stream name; the median in ms.
inline double directRounds(benchmark::State& state, standin::Service& service) {
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state) {
        double ms = firstPicture(service.cdn().liveUrl("direct" + std::to_string(round++)), Clock::now());
        if (ms < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    const double m = median(samples);
    state.counters["first_frame_ms"] = m;
    return m;
}

}  // namespace firstframe
