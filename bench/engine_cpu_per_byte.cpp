// bench-deps: p2p_core standin
// CPU the core engine spends per byte it serves to its player at 4 Mbit/s: the stand-in's live
// CDN advances its window at 500,000 bytes a second, one channel takes it in, and a plain reader
// drains the channel's loopback URL. Counted: the CPU of the engine's own threads (not the
// stand-in's, not the reader's) over the span, divided by the bytes the reader got.
// KORVEL_CPU_SECONDS sets the span (10). The stand-in's statistics sink takes the play record. Printed last: ns of CPU per byte served.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/EngineBenchSupport.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "tests/p2p/core/api/EngineTestSettings.h"

namespace {

constexpr double kBytesPerSecond = 4e6 / 8;

double span() {
    const char* v = std::getenv("KORVEL_CPU_SECONDS");
    return v && *v ? std::atof(v) : 10.0;
}

// Seconds before the span (KORVEL_CPU_WARMUP, 3): start-up and catch-up. The channel's piece
// ring (3200 pieces, about 52 s of this stream) is new memory until it has wrapped once, so a
// warm-up past that shows the steady cost without first-touch page faults.
double warmup() {
    const char* v = std::getenv("KORVEL_CPU_WARMUP");
    return v && *v ? std::atof(v) : 3.0;
}

double g_nsPerByte = 0, g_rate = 0;

void BM_EngineCpuPerByte(benchmark::State& state) {
    auto cdn = enginebench::cdn();
    cdn->setLiveRate(kBytesPerSecond);
    const CEngineSettings saved = CEngineSettings::Get();
    CEngineSettings::Set(enginebench::withStatistics(enginetest::LoopbackSettings(saved, cdn->port())));
    enginebench::EngineCpu cpu;
    cpu.markBefore();
    if (HaldorNet::NXInitHaldorNet(std::make_shared<HaldorNetDelegate>()) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::string playUrl;
    if (HaldorNet::NXCreateChannel("http://live.example/app/rate-4m.flv", playUrl) != 0) {
        state.SkipWithError("no channel");
        HaldorNet::ClearNxNet();
        return;
    }
    for (auto _ : state) {
        enginebench::PlayReader reader(playUrl);
        std::this_thread::sleep_for(std::chrono::duration<double>(warmup()));
        cpu.exclude(reader.tid());
        const double cpu0 = cpu.now();
        const uint64_t bytes0 = reader.bytes();
        std::this_thread::sleep_for(std::chrono::duration<double>(span()));
        const double used = cpu.now() - cpu0;
        const uint64_t served = reader.bytes() - bytes0;
        g_rate = double(served) / span();
        g_nsPerByte = served > 0 ? used * 1e9 / double(served) : 0;
    }
    HaldorNet::NXCloseChannel();
    HaldorNet::ClearNxNet();
    CEngineSettings::Set(saved);
    state.counters["served_bytes_per_s"] = g_rate;
    state.counters["ns_per_byte"] = g_nsPerByte;
}

BENCHMARK(BM_EngineCpuPerByte)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("engine CPU at %.2f Mbit/s served (stream 4 Mbit/s): %.2f ns per byte (aim <= 5)\n", g_rate * 8 / 1e6,
                g_nsPerByte);
    return 0;
}
