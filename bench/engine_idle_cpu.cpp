// bench-deps: p2p_core
// CPU an idle core engine burns: the engine is started (no channel, no task; configuration and
// statistics services refused at once on loopback) and left alone; the process's CPU time over
// the span, beside the same span with the engine stopped. KORVEL_IDLE_SECONDS sets the span (20).
// Printed last: the engine's CPU per minute and its share of one core.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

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

double g_engine = 0, g_none = 0;

void BM_IdleProcess(benchmark::State& state) {
    for (auto _ : state) g_none = idleCpu();
    state.counters["cpu_ms_per_min"] = g_none / span() * 60e3;
}

void BM_IdleEngine(benchmark::State& state) {
    const CEngineSettings saved = CEngineSettings::Get();
    CEngineSettings::Set(enginetest::LoopbackSettings(saved, 9));
    if (HaldorNet::NXInitHaldorNet(std::make_shared<HaldorNetDelegate>()) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up work done
    for (auto _ : state) g_engine = idleCpu();
    HaldorNet::ClearNxNet();
    CEngineSettings::Set(saved);
    state.counters["cpu_ms_per_min"] = g_engine / span() * 60e3;
}

BENCHMARK(BM_IdleProcess)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double net = g_engine - g_none;
    std::printf("idle engine: %.1f ms of CPU per minute, %.3f %% of a core (aim <= 0.2 %%)\n", net / span() * 60e3,
                net / span() * 100.0);
    return 0;
}
