// bench-deps: platform_media standin test_support
// Time from prepareToPlay to the first decoded picture, for live HTTP-FLV and live HLS from
// the stand-in CDN on loopback (320x240 H.264 + AAC, 500 ms player buffer, 1 s HLS segments).
// Each iteration opens a new stream name, so every run starts cold; the figure reported is
// the median over the iterations ("first_frame_ms").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/Hls.h"
#include "tools/standin/Standin.h"

namespace {

standin::Service& service() {
    static std::unique_ptr<standin::Service> instance = [] {
        standin::Service::Options options;
        options.features = {"cdn", "hls"};
        auto s = std::make_unique<standin::Service>(options);
        if (!s->start()) std::abort();
        s->cdn().prepare();
        s->feature<standin::Hls>("hls")->prepare();
        return s;
    }();
    return *instance;
}

void firstFrame(benchmark::State& state, bool hls) {
    std::vector<double> samples;
    int run = 0;
    for (auto _ : state) {
        const std::string name = "bench" + std::to_string(run++);
        const std::string url = hls ? service().feature<standin::Hls>("hls")->playlistUrl(name) : service().cdn().liveUrl(name);
        auto player = media::Player::createSoftware(url);
        player->prepareToPlay();
        const bool ok = base::RunLoop::main().runUntil(
            [&] { return player->statistics().firstVideoFrameMs >= 0 || player->lastError() != 0; }, 20000);
        const int64_t ms = player->statistics().firstVideoFrameMs;
        player->shutdown();
        if (!ok || ms < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        samples.push_back(static_cast<double>(ms));
        state.SetIterationTime(static_cast<double>(ms) / 1000.0);
    }
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        state.counters["first_frame_ms"] = samples[samples.size() / 2];
    }
}

void BM_FirstFrameFlv(benchmark::State& state) { firstFrame(state, false); }
void BM_FirstFrameHls(benchmark::State& state) { firstFrame(state, true); }

BENCHMARK(BM_FirstFrameFlv)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameHls)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
