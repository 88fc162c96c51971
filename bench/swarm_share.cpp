// bench-deps: standin test_support PkgConfig::CAIRO
// How much of a live channel core engines take from each other. Ten engines (each its own
// korvel-engine process) join one channel of the stand-in's advancing live CDN, a few seconds
// apart, with the stand-in's vendor tracker, and each plays 60 s at the stream's rate.
// Reported: per engine the bytes from the CDN and from peers and the player's stalls; the share
// of all bytes taken in that came from peers, and the same from each engine's 20th second on
// (past the buffer it fetches when it joins), beside the bound (N-1)/N (one engine has to take
// every piece from the CDN); and the CDN's bytes out over one viewer's stream for the same time.
// A PNG chart shows each engine's bytes from the CDN and from peers over time.
//
//   bench_swarm_share [--churn] [benchmark flags]
//
// --churn stops a fifth of the engines a third of the way in and starts them again 5 s later.
// Setup: KORVEL_SWARM_ENGINES (10), KORVEL_SWARM_GAP seconds between joins (3),
// KORVEL_SWARM_SECONDS each engine plays (60), KORVEL_SWARM_CHART (swarm_share.png).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "p2p/core/swarm/EngineSwarm.h"

namespace {

using coreswarm::EngineNode;
using coreswarm::Sample;
using coreswarm::SwarmWorld;

bool g_churn = false;

double setting(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// One engine's run (two with churn): samples on the bench's own clock.
struct Track {
    std::vector<std::pair<double, Sample>> points;  // bench time, sample (totals over every run)
    int stalls = 0;
    int runs = 0;
};

void drawChart(const std::vector<Track>& tracks, const std::string& path) {
    const int width = 1200, height = 700, left = 90, right = 20, top = 40, bottom = 60;
    double tMax = 1, yMax = 1;
    for (const Track& t : tracks)
        for (auto& [at, s] : t.points) {
            tMax = std::max(tMax, at);
            yMax = std::max({yMax, s.cdn, s.peers});
        }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    auto x = [&](double t) { return left + (width - left - right) * t / tMax; };
    auto y = [&](double v) { return height - bottom - (height - top - bottom) * v / yMax; };
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, left, height - bottom);
    cairo_line_to(cr, width - right, height - bottom);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 13);
    char text[128];
    for (int i = 0; i <= 5; ++i) {
        double v = yMax * i / 5, t = tMax * i / 5;
        std::snprintf(text, sizeof text, "%.1f MB", v / 1e6);
        cairo_move_to(cr, 8, y(v) + 4);
        cairo_show_text(cr, text);
        std::snprintf(text, sizeof text, "%.0f s", t);
        cairo_move_to(cr, x(t) - 10, height - bottom + 20);
        cairo_show_text(cr, text);
    }
    cairo_move_to(cr, left, 24);
    cairo_show_text(cr, "bytes per engine: from the CDN (solid), from peers (dashed)");
    for (size_t i = 0; i < tracks.size(); ++i) {
        double hue = double(i) / double(std::max<size_t>(tracks.size(), 1));
        double r = 0.5 + 0.5 * std::cos(6.283 * hue), g = 0.5 + 0.5 * std::cos(6.283 * (hue - 0.33)),
               b = 0.5 + 0.5 * std::cos(6.283 * (hue - 0.67));
        cairo_set_source_rgb(cr, r * 0.85, g * 0.85, b * 0.85);
        cairo_set_line_width(cr, 1.6);
        for (int kind = 0; kind < 2; ++kind) {
            const double dash[] = {6, 4};
            cairo_set_dash(cr, dash, kind == 0 ? 0 : 2, 0);
            bool first = true;
            for (auto& [at, s] : tracks[i].points) {
                double v = kind == 0 ? s.cdn : s.peers;
                if (first) cairo_move_to(cr, x(at), y(v));
                else cairo_line_to(cr, x(at), y(v));
                first = false;
            }
            cairo_stroke(cr);
        }
        cairo_set_dash(cr, nullptr, 0, 0);
        std::snprintf(text, sizeof text, "engine %zu", i);
        cairo_move_to(cr, width - right - 90, top + 16 * double(i + 1));
        cairo_show_text(cr, text);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

void BM_SwarmShare(benchmark::State& state) {
    const int engines = int(setting("KORVEL_SWARM_ENGINES", 10));
    const double gap = setting("KORVEL_SWARM_GAP", 3);
    const double seconds = setting("KORVEL_SWARM_SECONDS", 60);
    const char* chartEnv = std::getenv("KORVEL_SWARM_CHART");
    const std::string chart = chartEnv && *chartEnv ? chartEnv : "swarm_share.png";
    double share = 0, steady = 0, cdnOverViewer = 0;
    int stallsAll = 0;
    for (auto _ : state) {
        SwarmWorld world;
        if (!world.ok()) {
            state.SkipWithError("the stand-in's live CDN or tracker did not start");
            return;
        }
        std::vector<std::unique_ptr<EngineNode>> nodes(static_cast<size_t>(engines));
        std::vector<Track> tracks(static_cast<size_t>(engines));
        std::vector<double> joined(static_cast<size_t>(engines), -1);
        std::vector<Sample> before(static_cast<size_t>(engines));  // totals of runs already ended (churn)
        std::vector<double> seen(static_cast<size_t>(engines), 0);  // samples taken from the current run
        const double t0 = coreswarm::steadyMs() / 1000.0;
        auto now = [&] { return coreswarm::steadyMs() / 1000.0 - t0; };
        auto launch = [&](int i, double playFor) {
            nodes[size_t(i)] = std::make_unique<EngineNode>();
            seen[size_t(i)] = 0;
            joined[size_t(i)] = now();
            ++tracks[size_t(i)].runs;
            return nodes[size_t(i)]->start(world.nodeArgs("e" + std::to_string(i), false, playFor));
        };
        auto collect = [&] {
            for (int i = 0; i < engines; ++i) {
                if (!nodes[size_t(i)]) continue;
                std::vector<Sample> samples = nodes[size_t(i)]->samples();
                for (size_t k = size_t(seen[size_t(i)]); k < samples.size(); ++k) {
                    Sample s = samples[k];
                    const Sample& b = before[size_t(i)];
                    s.cdn += b.cdn;
                    s.peers += b.peers;
                    s.played += b.played;
                    s.stalls += b.stalls;
                    tracks[size_t(i)].points.emplace_back(joined[size_t(i)] + s.t, s);
                }
                seen[size_t(i)] = double(samples.size());
            }
        };
        auto retire = [&](int i) {
            collect();
            nodes[size_t(i)]->stop();
            collect();
            if (!tracks[size_t(i)].points.empty()) before[size_t(i)] = tracks[size_t(i)].points.back().second;
            nodes[size_t(i)].reset();
        };
        for (int i = 0; i < engines; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(int(gap * 1000)));
            if (!launch(i, seconds)) {
                state.SkipWithError("korvel-engine did not start");
                return;
            }
        }
        if (g_churn) {
            // A fifth of the engines leave a third of the way in and come back 5 s later.
            std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000 / 3)));
            std::vector<int> churned;
            for (int i = 1; i < engines && int(churned.size()) < std::max(1, engines / 5); i += 5) churned.push_back(i);
            for (int i : churned) {
                double played = now() - joined[size_t(i)];
                retire(i);
                std::printf("engine %d left after %.0f s\n", i, played);
            }
            std::this_thread::sleep_for(std::chrono::seconds(5));
            for (int i : churned) {
                double left = seconds - (tracks[size_t(i)].points.empty() ? 0 : tracks[size_t(i)].points.back().second.t);
                if (!launch(i, std::max(10.0, left))) {
                    state.SkipWithError("korvel-engine did not restart");
                    return;
                }
                std::printf("engine %d came back\n", i);
            }
        }
        for (int i = 0; i < engines; ++i) {
            nodes[size_t(i)]->waitExit(int(seconds * 1000) + 30000);  // each ends by itself after its seconds
            retire(i);
        }
        double peers = 0, all = 0, steadyPeers = 0, steadyAll = 0;
        std::printf("%-6s %12s %12s %12s %6s %6s %4s\n", "engine", "played", "fromCdn", "fromPeers", "share", "stalls",
                    "runs");
        for (int i = 0; i < engines; ++i) {
            Sample last = tracks[size_t(i)].points.empty() ? Sample{} : tracks[size_t(i)].points.back().second;
            double total = last.cdn + last.peers;
            peers += last.peers;
            all += total;
            // From each engine's 20th second on: past the buffer it fetches when it joins.
            Sample from;
            for (auto& [at, s] : tracks[size_t(i)].points)
                if (s.t >= 20) {
                    from = s;
                    break;
                }
            steadyPeers += last.peers - from.peers;
            steadyAll += total - from.cdn - from.peers;
            stallsAll += last.stalls;
            std::printf("%-6d %12.0f %12.0f %12.0f %5.1f%% %6d %4d\n", i, last.played, last.cdn, last.peers,
                        total > 0 ? 100 * last.peers / total : 0.0, last.stalls, tracks[size_t(i)].runs);
        }
        share = all > 0 ? peers / all : 0;
        steady = steadyAll > 0 ? steadyPeers / steadyAll : 0;
        const double viewer = world.cdn->piecesPerSecond() * standin::LiveCdn::kPieceSize * seconds;
        cdnOverViewer = viewer > 0 ? double(world.cdn->bytesServed()) / viewer : 0;
        drawChart(tracks, chart);
        std::printf("chart: %s\n", chart.c_str());
    }
    const double bound = engines > 0 ? double(engines - 1) / engines : 0;
    state.counters["peer_share"] = share;
    state.counters["peer_share_after_start"] = steady;
    state.counters["bound"] = bound;
    state.counters["cdn_out_per_viewer"] = cdnOverViewer;
    state.counters["stalls"] = stallsAll;
    char line[512];
    std::snprintf(line, sizeof line,
                  "peer share %.1f%% (from each engine's 20th second on %.1f%%) against the bound (N-1)/N = %.1f%%; "
                  "CDN bytes out / one viewer's stream = %.2f; stalls %d",
                  100 * share, 100 * steady, 100 * bound, cdnOverViewer, stallsAll);
    benchreport::lastLine() = line;
}

BENCHMARK(BM_SwarmShare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::load();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--churn") == 0) g_churn = true;
        else args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchreport::printLast();
    benchmark::Shutdown();
    return 0;
}
