// bench-deps: p2p_core standin
// How fast the whole core engine takes in live data from the stand-in's CDN with 1, 10 and 50
// channels opened at once (each its own stream, each drained by a plain reader of its loopback
// URL). Each channel starts a few hundred pieces behind the CDN's window end and fetches them as
// fast as it can; the window stands still, so the catch-up ends. Counted: the CDN's bytes from the
// first to the last growth of its count, over that span. KORVEL_INTAKE_LOG=1 shows the engine's
// log. Printed last: the engine's MB/s for each channel count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/EngineBenchSupport.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/live/MsgLiveHandle.h"
#include "tests/p2p/core/api/EngineTestSettings.h"

namespace {

// A channel opened the way the API opens one, without closing the others.
HASH openChannel(const std::string& url, std::string& playUrl) {
    HASH hash = ChannelHashOf(url);
    const std::string hashText = HashToHex(hash);
    playUrl = "http://127.0.0.1:" + std::to_string(g_httpPort.load()) + "/nxlive/" + hashText;
    CChannelMgrInterface* channels = CChannelMgrInterface::Instance();
    const std::string redirect = ChannelRedirectUrl(url);
    channels->CreateChannel(hash, url.c_str(), ChannelPlayId(hashText, uint32_t(time(nullptr))).c_str());
    channels->Set302Url(hash, redirect.c_str());
    channels->SetChannelState(hash, 1);
    CMsgPoolInterface::Instance()->AddTliveTrack(hash);
    const std::string first = CMsgLiveHandle::AppendParam(redirect, "nxcdn_pt=0");
    CHttpAgentInterface::Instance()->Add302Request(&hash, first.c_str());
    return hash;
}

using Clock = std::chrono::steady_clock;
// Less than a channel's own timer (3 s), which asks the CDN again.
constexpr auto kQuiet = std::chrono::milliseconds(1000);
std::map<int, double> g_mbps, g_bytes;

void BM_CdnIntake(benchmark::State& state) {
    const int count = int(state.range(0));
    auto cdn = enginebench::cdn();
    // A window standing still: each channel catches up from its start to the window's end, then
    // has nothing more to fetch.
    cdn->setWindow(1000, 4199, 123456);
    const CEngineSettings saved = CEngineSettings::Get();
    CEngineSettings::Set(enginebench::withStatistics(enginetest::LoopbackSettings(saved, cdn->port())));
    if (HaldorNet::NXInitHaldorNet(std::make_shared<HaldorNetDelegate>()) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    if (std::getenv("KORVEL_INTAKE_LOG")) {
        TammEnableLog(true);
        TammSetLogLevel(0);
        TammSetLogMode(1);
    }
    for (auto _ : state) {
        std::vector<HASH> hashes;
        std::vector<std::unique_ptr<enginebench::PlayReader>> readers;
        const uint64_t base = cdn->bytesServed();
        for (int i = 0; i < count; ++i) {
            std::string playUrl;
            hashes.push_back(openChannel("http://live.example/app/intake-" + std::to_string(count) + "-" +
                                             std::to_string(i) + ".flv",
                                         playUrl));
            readers.push_back(std::make_unique<enginebench::PlayReader>(playUrl));
        }
        // Sample the CDN's byte count until it has stood still for a while: the span from the first
        // to the last growth is the catch-up.
        Clock::time_point first{}, last{};
        uint64_t firstBytes = 0, lastBytes = base;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            const uint64_t now = cdn->bytesServed();
            if (now != lastBytes) {
                if (first == Clock::time_point{}) {
                    first = Clock::now();
                    firstBytes = lastBytes;
                }
                last = Clock::now();
                lastBytes = now;
            } else if (first != Clock::time_point{} && Clock::now() - last > kQuiet) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds = std::chrono::duration<double>(last - first).count();
        g_bytes[count] = double(lastBytes - base);
        g_mbps[count] = seconds > 0 ? double(lastBytes - firstBytes) / seconds / 1e6 : 0;
        readers.clear();
        for (const HASH& h : hashes) {
            CChannelMgrInterface::Instance()->DeleteChannel(h);
            CMsgPoolInterface::Instance()->DelOneTask(h);
        }
    }
    HaldorNet::ClearNxNet();
    CEngineSettings::Set(saved);
    state.counters["MB_per_s"] = g_mbps[count];
    state.counters["bytes"] = g_bytes[count];
}

BENCHMARK(BM_CdnIntake)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("CDN intake of the whole engine while its channels catch up, MB/s (aim >= 50):");
    for (auto& [count, mbps] : g_mbps) std::printf(" %d channels %.1f (%.1f MB);", count, mbps, g_bytes[count] / 1e6);
    std::printf(" %s\n", benchreport::load().text().c_str());
    return 0;
}
