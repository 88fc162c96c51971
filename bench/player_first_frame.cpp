// bench-deps: platform_media standin test_support
// Time from opening the player to the first decoded picture, for live HTTP-FLV and live HLS from
// the stand-in CDN on loopback (320x240 H.264 + AAC, 500 ms player buffer, 1 s HLS segments),
// with the first-frame benches' decoder settings (FirstFrameSupport.h). The end is the decode
// thread's stamp of the picture. Each iteration opens a new stream name, so every run starts
// cold; the figure reported is the median over the iterations ("first_frame_ms"). Printed last:
// both medians, with the load average.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/FirstFrameSupport.h"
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

double g_median[2] = {};
firstframe::Faults g_faults[2];

void firstFrame(benchmark::State& state, bool hls) {
    std::vector<double> samples;
    int run = 0;
    for (auto _ : state) {
        const std::string name = "bench" + std::to_string(run++);
        const std::string url = hls ? service().feature<standin::Hls>("hls")->playlistUrl(name) : service().cdn().liveUrl(name);
        long faults = 0;
        const double ms = firstframe::firstPicture(url, firstframe::Clock::now(), &faults);
        g_faults[hls].rounds.push_back(faults);
        if (ms < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    g_median[hls] = firstframe::median(samples);
    state.counters["first_frame_ms"] = g_median[hls];
    g_faults[hls].report(state);
}

void BM_FirstFrameFlv(benchmark::State& state) { firstFrame(state, false); }
void BM_FirstFrameHls(benchmark::State& state) { firstFrame(state, true); }

BENCHMARK(BM_FirstFrameFlv)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameHls)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    media::Player::setUpProcessMemory();  // as the app does at its start
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("player's first touch: FLV %s; HLS %s\n", g_faults[0].text().c_str(), g_faults[1].text().c_str());
    std::printf("first picture, FLV %.1f ms, HLS %.1f ms (medians of 7); %s\n", g_median[0], g_median[1],
                benchreport::load().text().c_str());
    return 0;
}
