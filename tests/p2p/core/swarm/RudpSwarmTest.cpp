// Core engines whose NAT types ask for reliable UDP share a live channel: they find each other
// through the stand-in tracker, ask it to introduce them (stun requests, which it forwards as
// notifies) and exchange pieces over the engine's reliable UDP.
#include <gtest/gtest.h>

#include "p2p/core/swarm/EngineSwarm.h"

namespace {

using coreswarm::EngineNode;
using coreswarm::Sample;
using coreswarm::SwarmWorld;
using coreswarm::describe;
using coreswarm::waitUntil;

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Types 2 and 3: a peer of type 2 is asked for through the tracker's queue and connected
// directly; two of type 3 send their introduction straight to the tracker from the connection's
// own socket, then connect; type 2 towards type 3 only opens its NAT and asks (no connect). No
// engine is of type 0, so every peer connection is reliable UDP. The first starts nearest the
// live edge, so that the later two have pieces to take from it.
TEST(CoreSwarm, EnginesBehindNatsShareTheChannelOverReliableUdp) {
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    struct Node {
        std::string name;
        int natType;
        int startDelay;  // seconds behind the live edge
    };
    const std::vector<Node> nodes = {{"a", 2, 20}, {"b", 3, 45}, {"c", 3, 60}};
    EngineNode engines[3];
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::vector<std::string> args = world.nodeArgs(nodes[i].name, true);
        // Each behind its own NAT, so on a LAN of its own: no LAN search finds the others.
        args.insert(args.end(), {"--nat-type", std::to_string(nodes[i].natType), "--test-start-delay",
                                 std::to_string(nodes[i].startDelay), "--log", "--lan-port",
                                 std::to_string(testsupport::FreeLanSearchPort())});
        ASSERT_TRUE(engines[i].start(args)) << nodes[i].name;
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
    for (const Node& node : nodes) EXPECT_EQ("", world.differenceFromStream(world.dump(node.name))) << node.name;
    // The tracker carried introductions both ways: queued ones and the direct ones of type 3.
    EXPECT_GT(world.tracker->count(0x0311), 0);
    EXPECT_GT(world.tracker->notifies(), 0);

    // Each engine had a reliable-UDP peer connection (opened or accepted).
    for (const Node& node : nodes) {
        const std::string log = world.log(node.name);
        EXPECT_GT(count(log, "tudp connected ") + count(log, "tudp accepted "), 0) << node.name;
    }
}

}  // namespace
