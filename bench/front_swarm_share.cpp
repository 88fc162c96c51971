// bench-deps: standin test_support
// How much of a live stream front clients take from each other. Ten front clients (each its own
// korvel-frontnode process) join one FLV live stream from the stand-in's CDN, a few seconds
// apart, and each plays 60 s through its named pipe in real time; the tracker's CDN share is
// 5 %. Reported: the share of the pieces handed to the pipes that came from peers, the same from
// each client's tenth second on (past its start, whose first pieces the CDN carries by design),
// and beside them the bound (N-1)/N: one client has to take every piece from the CDN.
// Setup: KORVEL_SWARM_CLIENTS (10), KORVEL_SWARM_GAP seconds between joins (4),
// KORVEL_SWARM_SECONDS each client plays (60).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/SwarmShare.h"
#include "p2p/front/jni/SwarmSupport.h"

namespace {

using front::swarm::FrontNode;
using front::swarm::Sample;
using front::swarm::SwarmWorld;

double setting(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

Sample at(const std::vector<Sample>& samples, double t) {
  for (const Sample& s : samples)
    if (s.t >= t) return s;
  return samples.empty() ? Sample{} : samples.back();
}

void BM_FrontSwarmShare(benchmark::State& state) {
  const int clients = int(setting("KORVEL_SWARM_CLIENTS", 10));
  const double gap = setting("KORVEL_SWARM_GAP", 4);
  const double seconds = setting("KORVEL_SWARM_SECONDS", 60);
  double share = 0, steady = 0;
  for (auto _ : state) {
    SwarmWorld world;
    std::vector<std::unique_ptr<FrontNode>> nodes;
    for (int i = 0; i < clients; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(int(gap * 1000)));
      nodes.push_back(std::make_unique<FrontNode>());
      if (!nodes.back()->start(world.nodeArgs("n" + std::to_string(i), false, seconds))) {
        state.SkipWithError("korvel-frontnode did not start");
        return;
      }
    }
    for (auto& n : nodes) {
      n->waitExit(int(seconds * 1000) + 30000);  // each ends by itself after its seconds
      n->stop();
    }
    swarmshare::PeerShare whole, afterStart;
    std::printf("%-6s %10s %10s %10s %6s\n", "client", "pipe", "fromCdn", "fromPeers", "share");
    for (int i = 0; i < clients; ++i) {
      std::vector<Sample> samples = nodes[size_t(i)]->samples();
      Sample last = samples.empty() ? Sample{} : samples.back(), from = at(samples, 10);
      swarmshare::PeerShare own;
      own.add(last.pipeCdn, last.pipePeers);
      whole.add(last.pipeCdn, last.pipePeers);
      afterStart.add(last.pipeCdn - from.pipeCdn, last.pipePeers - from.pipePeers);
      std::printf("%-6d %10.0f %10.0f %10.0f %5.1f%%\n", i, last.pipe, last.pipeCdn, last.pipePeers,
                  100 * own.share());
    }
    share = whole.share();
    steady = afterStart.share();
  }
  const double bound = clients > 0 ? double(clients - 1) / clients : 0;
  state.counters["peer_share"] = share;
  state.counters["peer_share_after_start"] = steady;
  state.counters["bound"] = bound;
  char line[512];
  std::snprintf(line, sizeof line,
                "peer share %.1f%% (after each client's start %.1f%%) against the bound (N-1)/N = %.1f%%: %.0f%% of it",
                100 * share, 100 * steady, 100 * bound, bound > 0 ? 100 * share / bound : 0.0);
  benchreport::lastLine() = line;
}

BENCHMARK(BM_FrontSwarmShare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return swarmshare::main(argc, argv); }
