// bench-deps: p2p_core standin
// CPU the core engine spends per byte it serves to its player at 4 Mbit/s: the stand-in's live
// CDN advances its window at 500,000 bytes a second, one channel takes it in, and a plain reader
// drains the channel's loopback URL. Counted: the CPU of the engine's own threads (not the
// stand-in's, not the reader's; each thread's run time in nanoseconds, sampled every second) over
// a steady span after a warm-up, divided by the bytes the reader got in that span.
// The warm-up (KORVEL_CPU_WARMUP, 60 s) covers start-up, the catch-up to the live edge and the
// first lap of the channel's piece ring (3200 pieces, about 52 s of this stream: new memory until
// it has wrapped once); the span (KORVEL_CPU_SECONDS, 60 s) is a steady minute. --short sets 5 s
// and 10 s. The stand-in's statistics sink takes the play record. Printed last: ns of CPU per
// byte served, with the load average.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "bench/BenchReport.h"
#include "bench/EngineBenchSupport.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "tests/p2p/core/api/EngineTestSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBytesPerSecond = 4e6 / 8;
bool g_short = false;

double setting(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}
double span() { return setting("KORVEL_CPU_SECONDS", g_short ? 10.0 : 60.0); }
double warmup() { return setting("KORVEL_CPU_WARMUP", g_short ? 5.0 : 60.0); }

double g_nsPerByte = 0, g_rate = 0, g_cpuShare = 0, g_seconds = 0, g_runsPerSecond = 0;
size_t g_threads = 0;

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
        const auto warmEnd = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup()));
        while (Clock::now() < warmEnd) {
            if (reader.tid() != 0) cpu.exclude(reader.tid());
            cpu.now();  // meets the threads of the start-up that may end before the span
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        cpu.exclude(reader.tid());
        const auto t0 = Clock::now();
        const double cpu0 = cpu.now();
        const long long runs0 = cpu.runs();
        const uint64_t bytes0 = reader.bytes();
        const auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(span()));
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::seconds(1), end - Clock::now()));
            cpu.now();
        }
        const double used = cpu.now() - cpu0;
        const uint64_t served = reader.bytes() - bytes0;
        g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        g_rate = double(served) / g_seconds;
        g_nsPerByte = served > 0 ? used * 1e9 / double(served) : 0;
        g_cpuShare = used / g_seconds;
        g_threads = cpu.threads();
        g_runsPerSecond = double(cpu.runs() - runs0) / g_seconds;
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
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0) {
            g_short = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const bool steady = g_rate > kBytesPerSecond * 0.95 && g_rate < kBytesPerSecond * 1.05;
    std::printf("engine CPU over %.0f s after %.0f s of warm-up, %zu engine threads, %.3f %% of a core, %.0f wake-ups a "
                "second%s\n",
                g_seconds, warmup(), g_threads, g_cpuShare * 100, g_runsPerSecond,
                steady ? "" : " (served rate off the stream's: not steady)");
    std::printf("engine CPU at %.2f Mbit/s served (stream 4 Mbit/s): %.2f ns per byte (aim <= 5); %s\n", g_rate * 8 / 1e6,
                g_nsPerByte, benchreport::load().text().c_str());
    return 0;
}
