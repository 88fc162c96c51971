// Three front clients, each in its own process, share one live stream over loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "SwarmSupport.h"

namespace front {
namespace {

using swarm::FrontNode;
using swarm::Sample;
using swarm::SwarmWorld;
using swarm::waitUntil;

std::string describe(const Sample& s) {
  char text[200];
  std::snprintf(text, sizeof text, "t=%.0f pipe=%.0f cdn=%.0f peers=%.0f pipeCdn=%.0f pipePeers=%.0f conn=%d", s.t,
                s.pipe, s.cdn, s.peers, s.pipeCdn, s.pipePeers, s.conn);
  return text;
}

TEST(FrontSwarm, ClientsShareTheStreamSurviveALossAndDropALiar) {
  SwarmWorld world;
  swarm::RoguePeer rogue(world.relay->port());
  FrontNode a, b, c;
  ASSERT_TRUE(a.start(world.nodeArgs("a", true)));
  ASSERT_TRUE(waitUntil([&] { return a.last().pipe > 0; }, 15000)) << describe(a.last());
  // The liar is listed before the later clients join, so they meet it in their first answer.
  ASSERT_TRUE(world.listRogue(rogue));
  // Clients that play a few seconds apart: a piece reaches the one behind while that one still
  // leaves it to peers (pieces within the protect window of the play point go to the CDN).
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ASSERT_TRUE(b.start(world.nodeArgs("b", true)));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ASSERT_TRUE(c.start(world.nodeArgs("c", true)));

  // Every client finds the others.
  ASSERT_TRUE(waitUntil([&] { return a.last().conn >= 2 && b.last().conn >= 2 && c.last().conn >= 2; }, 20000))
      << describe(a.last()) << " / " << describe(b.last()) << " / " << describe(c.last());

  // The first client goes away without a word, mid-stream.
  ASSERT_TRUE(waitUntil([&] { return c.last().t >= 12; }, 30000));
  a.kill();
  const double killedAtB = b.last().t, killedAtC = c.last().t;
  ASSERT_TRUE(waitUntil([&] { return c.last().t >= killedAtC + 8; }, 30000));
  b.stop();
  c.stop();

  // The pipes carried exactly the CDN's stream, with nothing missing.
  const std::string expected = world.expectedStream(120);
  for (const char* name : {"a", "b", "c"}) {
    std::string got = world.dump(name);
    ASSERT_GT(got.size(), 100000u) << name;
    ASSERT_LT(got.size(), expected.size()) << name;
    EXPECT_TRUE(got == expected.substr(0, got.size())) << name << ": the pipe differs from the stream";
  }

  if (std::getenv("KORVEL_SWARM_TRACE"))
    for (FrontNode* n : {&a, &b, &c})
      for (const Sample& s : n->samples()) std::printf("%c %s\n", n == &a ? 'a' : n == &b ? 'b' : 'c', describe(s).c_str());
  // Once past their start (the first pieces and those already near the play point come from the
  // CDN by design), the later clients fetched most of their pieces from peers. Fetches, not pipe
  // writes, are compared: the pipe runs seconds behind the fetches, so how much of a window's
  // pipe bytes were fetched at start-up depends on how fast the machine started the client.
  auto at = [](const std::vector<Sample>& samples, double t) {
    for (const Sample& s : samples)
      if (s.t >= t) return s;
    return samples.empty() ? Sample{} : samples.back();
  };
  for (FrontNode* n : {&b, &c}) {
    std::vector<Sample> samples = n->samples();
    const double killedAt = n == &b ? killedAtB : killedAtC;
    Sample from = at(samples, 6), to = at(samples, killedAt);
    EXPECT_GT(to.peers - from.peers, to.cdn - from.cdn) << describe(from) << " .. " << describe(to);
  }
  // The last one still had the middle one to take from after the loss, judged by its pipe's
  // origin: under a sanitizer its fetch counters were once seen standing still for 6 s here.
  {
    std::vector<Sample> samples = c.samples();
    Sample from = at(samples, killedAtC + 2), to = samples.back();
    EXPECT_GT(to.pipePeers - from.pipePeers, to.pipeCdn - from.pipeCdn) << describe(from) << " .. " << describe(to);
  }

  // After the loss the others kept writing: no three-second stretch without new bytes.
  for (FrontNode* n : {&b, &c}) {
    const double from = n == &b ? killedAtB : killedAtC;
    std::vector<Sample> samples = n->samples();
    for (size_t i = 3; i < samples.size(); ++i) {
      if (samples[i].t < from + 1) continue;
      EXPECT_GT(samples[i].pipe, samples[i - 3].pipe) << "stalled at " << describe(samples[i]);
    }
  }

  // The liar was asked, sent bad data, and was dropped: nobody talked to it for seconds after.
  EXPECT_GT(rogue.badDataSent(), 0);
  ASSERT_FALSE(rogue.requestsFrom().empty());
  int64_t now = swarm::steadyMs();
  for (const auto& [port, at] : rogue.lastHeard()) {
    if (!rogue.requestsFrom().count(port)) continue;
    EXPECT_GT(now - at, 5000) << "client on port " << port << " still talks to the liar";
  }
}

}  // namespace
}  // namespace front
