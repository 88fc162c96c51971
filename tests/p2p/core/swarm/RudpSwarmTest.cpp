// Core engines whose NAT types ask for reliable UDP share a live channel: they find each other
// through the stand-in tracker, ask it to introduce them (stun requests, which it forwards as
// notifies) and exchange pieces over the engine's reliable UDP.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "p2p/core/swarm/EngineSwarm.h"

namespace {

using coreswarm::EngineNode;
using coreswarm::Sample;
using coreswarm::SwarmWorld;
using coreswarm::describe;
using coreswarm::waitUntil;

// Everything the engine logged under its documents folder.
std::string engineLog(const std::string& home) {
    std::string all;
    const std::string dir = home + "/config/log/";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + e->d_name, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        closedir(d);
    }
    return all;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Types 2 and 3: a peer of type 2 is asked for through the tracker's queue and connected
// directly; two of type 3 send their introduction straight to the tracker from the connection's
// own socket, then connect; type 2 towards type 3 only opens its NAT and asks (no connect). No
// engine is of type 0, so every peer connection is reliable UDP.
TEST(CoreSwarm, EnginesBehindNatsShareTheChannelOverReliableUdp) {
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    const std::vector<std::pair<std::string, int>> nodes = {{"a", 2}, {"b", 3}, {"c", 3}};
    EngineNode engines[3];
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::vector<std::string> args = world.nodeArgs(nodes[i].first, true);
        args.insert(args.end(), {"--nat-type", std::to_string(nodes[i].second), "--log"});
        ASSERT_TRUE(engines[i].start(args)) << nodes[i].first;
        ASSERT_TRUE(waitUntil([&] { return engines[i].last().ready; }, 30000)) << describe(engines[i].last());
        if (i + 1 < nodes.size()) std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    EngineNode &a = engines[0], &b = engines[1], &c = engines[2];
    // Pieces travel between engines, and the latest one has played a while.
    const bool shared = waitUntil(
        [&] {
            const Sample sa = a.last(), sb = b.last(), sc = c.last();
            return sb.peers + sc.peers > 0 && sa.sent + sb.sent + sc.sent > 0 && sc.pos >= 10;
        },
        90000);
    Sample ends[3];
    for (int i = 0; i < 3; ++i) ends[i] = engines[i].last();
    for (EngineNode& e : engines) e.stop();
    ASSERT_TRUE(shared) << describe(ends[0]) << " / " << describe(ends[1]) << " / " << describe(ends[2]);

    for (const Sample& s : ends) EXPECT_EQ(0, s.stalls) << describe(s);
    for (const auto& node : nodes) EXPECT_EQ("", world.differenceFromStream(world.dump(node.first))) << node.first;
    // The tracker carried introductions both ways: queued ones and the direct ones of type 3.
    EXPECT_GT(world.tracker->count(0x0311), 0);
    EXPECT_GT(world.tracker->notifies(), 0);

    // Each engine had a reliable-UDP peer connection (opened or accepted).
    for (const auto& node : nodes) {
        const std::string log = engineLog(world.home.path() + "/" + node.first);
        EXPECT_GT(count(log, "tudp connected ") + count(log, "tudp accepted "), 0) << node.first;
    }
}

}  // namespace
