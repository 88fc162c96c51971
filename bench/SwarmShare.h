// Shared by the swarm-share benches (front_swarm_share, netlab_swarm): the share of the bytes
// their nodes took from peers, and the program's main, which prints the figure line with the load
// average after the benchmark table.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

namespace swarmshare {

// Bytes from peers against all bytes, summed over the nodes added.
struct PeerShare {
    double peers = 0, all = 0;
    void add(double fromCdn, double fromPeers) {
        peers += fromPeers;
        all += fromCdn + fromPeers;
    }
    double share() const { return all > 0 ? peers / all : 0; }
};

inline int main(int argc, char** argv) {
    benchreport::load();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchreport::printLast();
    return 0;
}

}  // namespace swarmshare
