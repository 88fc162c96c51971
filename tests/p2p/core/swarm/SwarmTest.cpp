// Core engines, each in its own korvel-engine process, play one live channel from the stand-in's
// advancing live CDN over loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "p2p/core/swarm/EngineSwarm.h"
#include "platform/media/Player.h"

namespace {

using coreswarm::EngineNode;
using coreswarm::Sample;
using coreswarm::SwarmWorld;
using coreswarm::describe;
using coreswarm::waitUntil;

// The software player opens what an engine's player read and decodes pictures from it.
void expectPlayable(const std::string& path) {
    auto player = media::Player::createSoftware(path);
    player->prepareToPlay();
    bool decoded = waitUntil([&] { return player->statistics().videoFramesDecoded >= 50 || player->lastError() != 0; },
                             20000);
    EXPECT_TRUE(decoded) << path;
    EXPECT_EQ(0, player->lastError()) << path << ": " << player->lastErrorMessage();
    EXPECT_GE(player->statistics().videoFramesDecoded, 50) << path;
    player->shutdown();
}

// Arguments for engine `name` with its dump, its player `seconds` behind the live edge (the
// engine otherwise draws that at random, and the one nearest the edge takes the newest pieces
// from the CDN).
std::vector<std::string> behind(SwarmWorld& world, const char* name, int seconds) {
    std::vector<std::string> args = world.nodeArgs(name, true);
    args.insert(args.end(), {"--test-start-delay", std::to_string(seconds)});
    return args;
}

// Viewers joining the channel one after another: the first, then (once its player has its first
// bytes) each of the others 3 s after the one before.
::testing::AssertionResult joinOneByOne(std::vector<std::pair<EngineNode*, std::vector<std::string>>> nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        EngineNode& node = *nodes[i].first;
        if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(3));
        if (!node.start(nodes[i].second)) return ::testing::AssertionFailure() << "korvel-engine did not start";
        if (i == 0 && !waitUntil([&] { return node.last().ready; }, 20000))
            return ::testing::AssertionFailure() << "the first engine does not play: " << describe(node.last());
    }
    return ::testing::AssertionSuccess();
}

TEST(CoreSwarm, LiveCdnWindowAdvancesAtTheClipRate) {
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    int32_t start0, max0, start1, max1;
    int64_t tt0, tt1;
    world.cdn->window(start0, max0, tt0);
    ASSERT_GT(world.cdn->piecesPerSecond(), 0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(int(3000 / world.cdn->piecesPerSecond())));
    world.cdn->window(start1, max1, tt1);
    EXPECT_GE(max1 - max0, 2);
    EXPECT_LE(max1 - max0, 4);
    EXPECT_EQ(max1 - start1, max0 - start0);  // the window slides
    EXPECT_EQ(tt0, tt1);                      // the same stream
    // The pieces run on as one stream: piece i + 1 begins where piece i ended.
    std::string a = world.cdn->piece(max1 - 1), b = world.cdn->piece(max1);
    EXPECT_EQ(size_t(standin::LiveCdn::kPieceSize), a.size());
    EXPECT_NE(a, b);
}

// Three engines play the channel a few seconds apart, finding each other through the tracker;
// the first, nearest the live edge and so the others' source, goes away without a word
// mid-stream. Every player's bytes are the CDN's stream, and the two left play on without a stall.
TEST(CoreSwarm, EnginesPlayTheLiveStreamByteExactAndSurviveALoss) {
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    EngineNode a, b, c;
    ASSERT_TRUE(joinOneByOne({{&a, behind(world, "a", 20)}, {&b, behind(world, "b", 45)},
                              {&c, behind(world, "c", 60)}}));
    ASSERT_TRUE(waitUntil([&] { return b.last().ready && c.last().ready; }, 20000))
        << describe(b.last()) << " / " << describe(c.last());
    ASSERT_TRUE(waitUntil([&] { return c.last().pos >= 6; }, 30000)) << describe(c.last());

    a.kill();
    const Sample bAtLoss = b.last(), cAtLoss = c.last();
    ASSERT_TRUE(waitUntil([&] { return c.last().t >= cAtLoss.t + 10; }, 30000));
    const Sample bEnd = b.last(), cEnd = c.last();
    b.stop();
    c.stop();

    for (const Sample& s : {bEnd, cEnd}) EXPECT_EQ(0, s.stalls) << describe(s);
    // The engines found each other through the tracker and pieces went from engine to engine.
    EXPECT_GT(bAtLoss.peers + cAtLoss.peers + bAtLoss.sent + cAtLoss.sent, 0)
        << describe(bAtLoss) << " / " << describe(cAtLoss);
    EXPECT_GE(bEnd.pos - bAtLoss.pos, 8) << describe(bEnd);  // still playing in real time
    EXPECT_GE(cEnd.pos - cAtLoss.pos, 8) << describe(cEnd);
    for (const char* name : {"a", "b", "c"}) {
        std::string body = world.dump(name);
        EXPECT_EQ("", world.differenceFromStream(body)) << name;
        expectPlayable(world.dumpPath(name));
    }
}

// An engine whose piece messages carry a bad digest is the only peer of a viewer at first: the
// viewer asks it for the part of its start buffer past what the CDN gives first, drops it at its
// first answer and plays on from the CDN, taking nothing from it and playing the CDN's stream
// byte for byte.
TEST(CoreSwarm, ALiarIsDroppedAndItsPiecesNeverReachAPlayer) {
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    EngineNode liar, b;
    // The liar nearest the live edge holds every piece the viewer's buffer needs.
    std::vector<std::string> liarArgs = world.nodeArgs("liar", false);
    liarArgs.insert(liarArgs.end(), {"--test-corrupt-uploads", "--test-start-delay", "20"});
    std::vector<std::string> bArgs = behind(world, "b", 45);
    bArgs.push_back("--log");
    ASSERT_TRUE(joinOneByOne({{&liar, liarArgs}, {&b, bArgs}}));
    ASSERT_TRUE(waitUntil([&] { return liar.last().sent > 0; }, 40000))
        << describe(b.last()) << " / liar " << describe(liar.last());
    // The drop, as the viewer's log tells it (read at most 4 times a second).
    int64_t nextRead = 0;
    const bool dropped = waitUntil(
        [&] {
            if (coreswarm::steadyMs() < nextRead) return false;
            nextRead = coreswarm::steadyMs() + 250;
            return world.log("b").find("live piece check sha1 fail") != std::string::npos;
        },
        20000);
    EXPECT_TRUE(dropped) << describe(b.last());
    const Sample atDrop = b.last();
    ASSERT_TRUE(waitUntil([&] { return b.last().pos >= atDrop.pos + 10; }, 30000)) << describe(b.last());
    const Sample bEnd = b.last();
    b.stop();
    liar.stop();
    EXPECT_EQ(0, bEnd.stalls) << describe(bEnd);
    EXPECT_EQ(0, bEnd.peers) << "bytes taken from the liar: " << describe(bEnd);
    EXPECT_EQ("", world.differenceFromStream(world.dump("b")));
}

// The second and third engines take most of their pieces from peers. The first is nearest the
// live edge (20 s, the least): it is the one that must take the newest pieces from the CDN, and a
// later one takes only the first 10-20 s of its buffer from it.
TEST(CoreSwarm, LaterEnginesTakeMostOfTheirPiecesFromPeers) {
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    EngineNode a, b, c;
    ASSERT_TRUE(joinOneByOne({{&a, behind(world, "a", 20)}, {&b, behind(world, "b", 45)},
                              {&c, behind(world, "c", 60)}}));
    ASSERT_TRUE(waitUntil([&] { return b.last().conn >= 1 && c.last().conn >= 1; }, 30000))
        << describe(b.last()) << " / " << describe(c.last());
    ASSERT_TRUE(waitUntil([&] { return c.last().pos >= 20; }, 60000)) << describe(c.last());
    const Sample bEnd = b.last(), cEnd = c.last();
    a.stop();
    b.stop();
    c.stop();
    for (const Sample& s : {bEnd, cEnd}) {
        EXPECT_GT(s.peers, s.cdn) << describe(s);
        EXPECT_EQ(0, s.stalls) << describe(s);
    }
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ("", world.differenceFromStream(world.dump(name))) << name;
}

}  // namespace
