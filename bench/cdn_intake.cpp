// bench-deps: p2p_core standin
// How fast the whole core engine takes in live data from the stand-in's CDN with 1, 10 and 50
// channels open at once (each its own stream, each drained by a plain reader of its loopback URL).
// The CDN's live window runs far ahead of what any channel can take, so every channel always has
// pieces to fetch. Counted: body bytes the CDN served over the span. KORVEL_INTAKE_SECONDS sets
// the span (5). Printed last: the engine's MB/s for each channel count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/EngineBenchSupport.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/live/MsgLiveHandle.h"
#include "tests/p2p/core/api/EngineTestSettings.h"

namespace {

double span() {
    const char* v = std::getenv("KORVEL_INTAKE_SECONDS");
    return v && *v ? std::atof(v) : 5.0;
}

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

std::map<int, double> g_mbps;

void BM_CdnIntake(benchmark::State& state) {
    const int count = int(state.range(0));
    auto cdn = enginebench::cdn();
    cdn->setLiveRate(1e9);  // always ahead
    const CEngineSettings saved = CEngineSettings::Get();
    CEngineSettings::Set(enginetest::LoopbackSettings(saved, cdn->port()));
    if (HaldorNet::NXInitHaldorNet(std::make_shared<HaldorNetDelegate>()) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    for (auto _ : state) {
        std::vector<HASH> hashes;
        std::vector<std::unique_ptr<enginebench::PlayReader>> readers;
        for (int i = 0; i < count; ++i) {
            std::string playUrl;
            hashes.push_back(openChannel("http://live.example/app/intake-" + std::to_string(count) + "-" +
                                             std::to_string(i) + ".flv",
                                         playUrl));
            readers.push_back(std::make_unique<enginebench::PlayReader>(playUrl));
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));  // redirects and heads done
        const uint64_t before = cdn->bytesServed();
        std::this_thread::sleep_for(std::chrono::duration<double>(span()));
        g_mbps[count] = double(cdn->bytesServed() - before) / span() / 1e6;
        readers.clear();
        for (const HASH& h : hashes) {
            CChannelMgrInterface::Instance()->DeleteChannel(h);
            CMsgPoolInterface::Instance()->DelOneTask(h);
        }
    }
    HaldorNet::ClearNxNet();
    CEngineSettings::Set(saved);
    state.counters["MB_per_s"] = g_mbps[count];
}

BENCHMARK(BM_CdnIntake)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("CDN intake of the whole engine, MB/s (aim >= 50):");
    for (auto& [count, mbps] : g_mbps) std::printf(" %d channels %.1f;", count, mbps);
    std::printf("\n");
    return 0;
}
