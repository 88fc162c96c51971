// bench-deps: p2p_core platform_media standin test_support
// Time to the first decoded picture through the core engine (create the channel, the engine
// redirects, fetches the stream header and pieces from the stand-in's live CDN, the player reads
// its loopback URL) beside the direct line (the player on the stand-in's FLV line), 15 rounds
// each, medians. Each engine round uses a new stream URL, so every channel starts cold. Both
// lines decode with the same settings and end at the decode thread's stamp of the first picture
// (FirstFrameSupport.h). Printed last: engine path ÷ direct, with the load average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/FirstFrameSupport.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "tests/p2p/core/api/EngineTestSettings.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/LiveCdn.h"
#include "tools/standin/Standin.h"

namespace {

using firstframe::Clock;
using firstframe::firstPicture;
using firstframe::kRounds;
using firstframe::median;

standin::Service& service() {
    static std::unique_ptr<standin::Service> instance = [] {
        standin::Service::Options options;
        options.features = {"cdn", "livecdn"};
        auto s = std::make_unique<standin::Service>(options);
        if (!s->start()) std::abort();
        s->cdn().prepare();
        return s;
    }();
    return *instance;
}

double g_direct = 0, g_engine = 0;

void BM_FirstFrameDirect(benchmark::State& state) { g_direct = firstframe::directRounds(state, service()); }

void BM_FirstFrameEngine(benchmark::State& state) {
    auto cdn = service().feature<standin::LiveCdn>("livecdn");
    const CEngineSettings saved = CEngineSettings::Get();
    CEngineSettings::Set(enginetest::LoopbackSettings(saved, cdn->port()));
    auto delegate = std::make_shared<HaldorNetDelegate>();
    if (HaldorNet::NXInitHaldorNet(delegate) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state) {
        const std::string stream = "http://live.example/app/bench-" + std::to_string(round++) + ".flv";
        const auto start = Clock::now();
        std::string playUrl;
        if (HaldorNet::NXCreateChannel(stream, playUrl) != 0) {
            state.SkipWithError("no channel");
            break;
        }
        double ms = firstPicture(playUrl, start);
        HaldorNet::NXCloseChannel();
        if (ms < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    HaldorNet::ClearNxNet();
    CEngineSettings::Set(saved);
    g_engine = median(samples);
    state.counters["first_frame_ms"] = g_engine;
}

BENCHMARK(BM_FirstFrameDirect)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameEngine)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    media::Player::setUpProcessMemory();  // as the app does at its start
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("first frame, engine path %.1f ms / direct %.1f ms: %.2f (aim <= 3); %s\n", g_engine, g_direct,
                g_direct > 0 ? g_engine / g_direct : 0.0, benchreport::load().text().c_str());
    return 0;
}
