// bench-deps: standin test_support PkgConfig::CAIRO PkgConfig::JSONCPP
// How much of a live channel core engines take from each other over the emulated internet
// (tests/netlab): 20 engines, 4 on public hosts (the first, nearest the live edge, the seed) and
// 16 in 8 homes behind full-cone, symmetric and port-restricted nftables NATs, each measuring its
// NAT by STUN and finding the others through the tracker and its home's LAN search. They join
// 1 s apart at fixed places behind the edge and play 60 s at the stream's rate. Reported per
// engine: its host, the NAT type it measured, bytes from the CDN and from peers, its share from
// peers, TCP and reliable-UDP peers and stalls; the share of every non-seed's bytes that came
// from peers. A PNG chart shows each engine's share.
//
//   bench_netlab_swarm [benchmark flags]     (root: network namespaces)
//
// Setup: KORVEL_NETLAB_SECONDS each engine plays (60), KORVEL_NETLAB_CHART (netlab_swarm.png).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/SwarmShare.h"
#include "netlab/Lab.h"
#include "netlab/NetSwarm.h"

namespace {

using netlab::Lab;
using netlab::Nat;

void drawChart(const std::string& path, const std::vector<std::string>& names, const std::vector<netlab::Sample>& last) {
    const int width = 900, top = 40, bar = 22, height = top + bar * int(names.size()) + 30, left = 170, right = 60;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 10, 20);
    cairo_show_text(cr, "bytes from peers (green) and from the CDN (grey), per engine");
    const double span = width - left - right;
    for (size_t i = 0; i < names.size(); ++i) {
        const double y = top + bar * double(i);
        const double total = last[i].cdn + last[i].peers, share = last[i].share();
        cairo_set_source_rgb(cr, 0.2, 0.65, 0.3);
        cairo_rectangle(cr, left, y, span * share, bar - 6);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
        cairo_rectangle(cr, left + span * share, y, total > 0 ? span * (1 - share) : 0, bar - 6);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 10, y + 12);
        cairo_show_text(cr, names[i].c_str());
        char text[32];
        std::snprintf(text, sizeof text, "%.0f %%", 100 * share);
        cairo_move_to(cr, width - right + 8, y + 12);
        cairo_show_text(cr, text);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

void BM_NetlabSwarm(benchmark::State& state) {
    if (std::string why = netlab::cannotRunReason(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const char* secondsEnv = std::getenv("KORVEL_NETLAB_SECONDS");
    const double seconds = secondsEnv && *secondsEnv ? std::atof(secondsEnv) : 60;
    const char* chartEnv = std::getenv("KORVEL_NETLAB_CHART");
    const std::string chart = chartEnv && *chartEnv ? chartEnv : "netlab_swarm.png";
    double share = 0;
    int stalls = 0;
    for (auto _ : state) {
        // One host per full-cone home (its router maps every UDP port to that host).
        Lab lab({3,
                 {{Nat::FullCone, 1}, {Nat::Symmetric, 2}, {Nat::PortRestricted, 3}, {Nat::FullCone, 1},
                  {Nat::Symmetric, 2}, {Nat::PortRestricted, 3}, {Nat::Symmetric, 2}, {Nat::PortRestricted, 3}},
                 false});
        if (!lab.build()) {
            state.SkipWithError(lab.error().c_str());
            return;
        }
        netlab::NetSwarm swarm(lab);
        if (!swarm.startServer()) {
            state.SkipWithError(swarm.error().c_str());
            return;
        }
        std::vector<std::pair<netlab::Host, int>> hosts;
        for (const auto& h : lab.publicHosts()) hosts.push_back({h, 0});
        // Homes taken in turns, so that NAT types mix along the line behind the edge.
        for (int k = 0; k < 3; ++k)
            for (size_t h = 0; h < lab.homeCount(); ++h)
                if (size_t(k) < lab.homeHosts(h).size())
                    hosts.push_back({lab.homeHosts(h)[size_t(k)], netlab::natTypeNumber(lab.homeNat(h))});
        std::vector<std::string> names;
        netlab::Engine* seed = nullptr;
        int behind = 20;
        for (size_t i = 0; i < hosts.size(); ++i) {
            const std::string name = i == 0 ? "seed" : "e" + std::to_string(i);
            netlab::Engine* e = swarm.start(name, hosts[i].first, hosts[i].second, behind, seconds + 25);
            if (!e) {
                state.SkipWithError(swarm.error().c_str());
                return;
            }
            names.push_back(name + " " + hosts[i].first.ns.substr(lab.prefix().size()));
            if (i == 0) {
                seed = e;
                if (!netlab::waitUntil([&] { return seed->last().ready; }, 60000)) {
                    state.SkipWithError("the seed does not play");
                    return;
                }
                behind = 30;
            } else {
                behind += 3;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        netlab::waitUntil(
            [&] {
                for (auto& e : swarm.engines)
                    if (e->last().pos < seconds) return false;
                return true;
            },
            int(seconds * 1000) + 60000);
        std::printf("%-18s %4s %12s %12s %6s %4s %4s %6s\n", "engine", "nat", "fromCdn", "fromPeers", "share", "tcp",
                    "udp", "stalls");
        std::vector<netlab::Sample> last;
        swarmshare::PeerShare viewers;
        for (size_t i = 0; i < swarm.engines.size(); ++i) {
            const netlab::Sample s = swarm.engines[i]->last();
            last.push_back(s);
            std::printf("%-18s %4d %12.0f %12.0f %5.1f%% %4d %4d %6d\n", names[i].c_str(), s.nat, s.cdn, s.peers,
                        100 * s.share(), s.tcpPeers, s.udpPeers, s.stalls);
            if (i == 0) continue;
            viewers.add(s.cdn, s.peers);
            stalls += s.stalls;
        }
        share = viewers.share();
        drawChart(chart, names, last);
        std::printf("chart: %s\n", chart.c_str());
    }
    state.counters["peer_share"] = share;
    state.counters["stalls"] = stalls;
    char line[256];
    std::snprintf(line, sizeof line, "peer share of the non-seeds %.1f%% over %d homes; stalls %d", 100 * share, 8,
                  stalls);
    benchreport::lastLine() = line;
}

BENCHMARK(BM_NetlabSwarm)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return swarmshare::main(argc, argv); }
