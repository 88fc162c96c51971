// bench-deps: p2p_front platform_media standin test_support
// Time to the first decoded picture through the front client (open the play, the client asks the
// play-information server, reads the FLV configuration, races the CDN heads, fetches pieces and
// writes them into its named pipe; the player opens the pipe when the available block runs)
// beside the direct line (the player on the stand-in's FLV line), 15 rounds each, medians. The
// front client runs with its default timings; both lines decode with the same settings
// (FirstFrameSupport.h), and the answer block wakes the run loop through a post, so the player
// opens the pipe at once. Printed last: front path ÷ direct, with the load average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/FirstFrameSupport.h"
#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ROZazeroD2U.h"
#include "p2p/front/jni/global/FifoWriter.h"
#include "p2p/front/jni/global/FrontServers.h"
#include "p2p/front/jni/stunclient/client/StunClient.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "support/TempDir.h"
#include "tools/standin/Cdn.h"
#include "tools/standin/FrontCdn.h"
#include "tools/standin/FrontPlayInfo.h"
#include "tools/standin/Standin.h"
#include "tools/standin/StunServer.h"

namespace {

using firstframe::Clock;
using firstframe::firstPicture;
using firstframe::kRounds;
using firstframe::median;
constexpr const char* kSid = "korvel-live";

standin::Service& service() {
    static std::unique_ptr<standin::Service> instance = [] {
        standin::Service::Options options;
        options.features = {"cdn", "frontcdn", "stun", "frontplayinfo", "fronttracker", "frontrelay"};
        auto s = std::make_unique<standin::Service>(options);
        if (!s->start()) std::abort();
        s->cdn().prepare();
        s->feature<standin::FrontCdn>("frontcdn")->prepare();
        return s;
    }();
    return *instance;
}

double g_direct = 0, g_front = 0;
firstframe::Faults g_directFaults, g_frontFaults;

void BM_FirstFrameDirect(benchmark::State& state) { g_direct = firstframe::directRounds(state, service(), &g_directFaults); }

void BM_FirstFrameFront(benchmark::State& state) {
    testsupport::TempDir home;
    standin::Service& s = service();
    const std::string base = "http://127.0.0.1:" + std::to_string(s.httpPort());
    auto cdn = s.feature<standin::FrontCdn>("frontcdn");
    front::FifoWriter::setDocumentsDir(home.path());
    front::FrontServers::setPlayInfoBase(base);
    front::FrontServers::setConfBase(base);
    front::StatSetReportUrl((base + "/ZivuvI2RUziroriRud/RealTimeReport").c_str());
    front::StunClient::setServerPort(uint16_t(s.feature<standin::StunServer>("stun")->port()));
    s.feature<standin::FrontPlayInfo>("frontplayinfo")->setPlayInfo(standin::FrontPlayInfo::samplePlayInfo(cdn->hostKey(), kSid));
    std::vector<double> samples, ready;
    for (auto _ : state) {
        cdn->setLive({0x2000, 40, 1000});  // a live edge moving one piece a second
        std::atomic<int> answer{0};  // 1 available, -1 unavailable
        const auto start = Clock::now();
        front::ROZazeroD2U::creatP2PWithContentPath(
            "rtmp://live.example/app/korvel",
            [&](const Json::Value&) {
                answer.store(1);
                base::RunLoop::main().post([] {});  // runUntil sees it now, not at its next look
            },
            [&](const Json::Value&) {
                answer.store(-1);
                base::RunLoop::main().post([] {});
            });
        base::RunLoop::main().runUntil([&] { return answer.load() != 0; }, 20000);
        ready.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        long faults = 0;
        double ms = answer.load() == 1 ? firstPicture(front::FifoWriter::playFilePath(), start, &faults) : -1;
        g_frontFaults.rounds.push_back(faults);
        front::ROZazeroD2U::closeP2P();
        if (ms < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    front::ROZazeroD2U::resetForTesting();
    front::StatWaitForReportThreads(10000);
    front::FrontServers::resetForTesting();
    front::FifoWriter::setDocumentsDir("");
    g_front = median(samples);
    state.counters["first_frame_ms"] = g_front;
    state.counters["available_ms"] = median(ready);  // the pipe's path handed to the app
    g_frontFaults.report(state);
}

BENCHMARK(BM_FirstFrameDirect)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameFront)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    media::Player::setUpProcessMemory();  // as the app does at its start
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("player's first touch: front %s; direct %s\n", g_frontFaults.text().c_str(),
                g_directFaults.text().c_str());
    std::printf("first frame, front path %.1f ms / direct %.1f ms: %.2f (aim <= 2); %s\n", g_front, g_direct,
                g_direct > 0 ? g_front / g_direct : 0.0, benchreport::load().text().c_str());
    return 0;
}
