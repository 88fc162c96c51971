// bench-deps: p2p_core standin
// CPU an idle core engine burns: the engine is started (no channel, no task; configuration and
// statistics services refused at once on loopback) and left alone; the process's CPU time over
// the span, beside the same span with the engine stopped, and the run time and wake-ups of the
// engine's own threads over the span (nanosecond counts). KORVEL_IDLE_SECONDS sets the span (20).
// Printed last: the engine's CPU per minute and its share of one core, with the load average.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/BenchReport.h"
#include "bench/EngineBenchSupport.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "tests/p2p/core/api/EngineTestSettings.h"

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double span() {
    const char* v = std::getenv("KORVEL_IDLE_SECONDS");
    return v && *v ? std::atof(v) : 20.0;
}

// CPU seconds the process spends over the span.
double idleCpu() {
    double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(span()));
    return cpuSeconds() - before;
}

double g_engine = 0, g_none = 0, g_threadCpu = 0, g_runs = 0;
size_t g_threads = 0;

void BM_IdleProcess(benchmark::State& state) {
    for (auto _ : state) g_none = idleCpu();
    state.counters["cpu_ms_per_min"] = g_none / span() * 60e3;
}

void BM_IdleEngine(benchmark::State& state) {
    const CEngineSettings saved = CEngineSettings::Get();
    CEngineSettings::Set(enginetest::LoopbackSettings(saved, 9));
    enginebench::EngineCpu threads;
    threads.markBefore();
    if (HaldorNet::NXInitHaldorNet(std::make_shared<HaldorNetDelegate>()) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up work done
    for (auto _ : state) {
        const double cpu0 = threads.now();
        const long long runs0 = threads.runs();
        g_engine = idleCpu();
        g_threadCpu = threads.now() - cpu0;
        g_runs = double(threads.runs() - runs0);
        g_threads = threads.threads();
    }
    HaldorNet::ClearNxNet();
    CEngineSettings::Set(saved);
    state.counters["cpu_ms_per_min"] = g_engine / span() * 60e3;
}

BENCHMARK(BM_IdleProcess)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double net = g_engine - g_none;
    std::printf("idle engine's %zu threads: %.1f ms of CPU per minute, %.1f wake-ups a second\n", g_threads,
                g_threadCpu / span() * 60e3, g_runs / span());
    std::printf("idle engine: %.1f ms of CPU per minute, %.3f %% of a core (aim <= 0.1 %%); %s\n", net / span() * 60e3,
                net / span() * 100.0, benchreport::load().text().c_str());
    return 0;
}
