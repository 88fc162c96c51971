// Start-up against hostile outside services: a STUN server that keeps sending (answers with ids of
// nobody's, or junk) and a UPnP gateway that trickles its description a byte every 4 s. The
// engine runs its own STUN test against the one and maps through the other; it still logs in to
// the tracker within 10 s of starting, and starts playing.
#include <gtest/gtest.h>

#include "p2p/core/hostile/HostileWorld.h"
#include "p2p/core/peers/TrackerWire.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/Gateway.h"
#include "tools/standin/NatStun.h"

namespace {

using Flood = standin::NatStun::Flood;

class StartupStallTest : public ::testing::TestWithParam<Flood> {};

TEST_P(StartupStallTest, TheTrackerLoginComesWithinTenSecondsWhateverStunAndUpnpAnswer) {
    hostile::HostileWorld world;
    ASSERT_TRUE(world.ok());
    standin::Service::Options options;
    options.features = {"natstun", "gateway"};
    testsupport::StandinFixture outside(options);
    auto stun = outside.service().feature<standin::NatStun>("natstun");
    auto gateway = outside.service().feature<standin::Gateway>("gateway");
    ASSERT_TRUE(stun) << "127.0.0.2 could not be bound";
    ASSERT_TRUE(gateway);
    // The server itself answers nothing true: only the flood reaches the engine.
    stun->setBehaviour(standin::NatStun::Behaviour::Blocked);
    stun->setFlood(GetParam(), GetParam() == Flood::WrongIds ? 20 : 10);
    gateway->setMode(standin::Gateway::Mode::TrickleDescription);
    gateway->setTrickleMs(4000);

    std::vector<std::string> args = world.nodeArgs("victim", false);
    args.insert(args.end(), {"--test-stun", "127.0.0.1:" + std::to_string(stun->port()), "--test-upnp-port",
                             std::to_string(gateway->ssdpPort())});
    const int logins = world.tracker->count(kTrkLogin);
    const int64_t start = hostile::steadyMs();
    ASSERT_TRUE(world.victim.start(args));
    ASSERT_TRUE(hostile::waitUntil([&] { return world.tracker->count(kTrkLogin) > logins; }, 60000))
        << "no login at all";
    const int64_t took = hostile::steadyMs() - start;
    EXPECT_LT(took, 10000) << "the tracker login came " << took << " ms after the start";
    EXPECT_GT(stun->floodSent(), 0);  // the engine's test did meet the flood
    // The engine plays; a UPnP run goes on beside it (when the device has an address to map).
    EXPECT_TRUE(hostile::waitUntil([&] { return world.victim.last().ready; }, 30000))
        << hostile::describe(world.victim.last());
    std::printf("login after %lld ms; gateway description fetches %d\n", (long long)took,
                gateway->trickleConnections());
}

INSTANTIATE_TEST_SUITE_P(Stun, StartupStallTest, ::testing::Values(Flood::WrongIds, Flood::Junk),
                         [](const ::testing::TestParamInfo<Flood>& info) {
                             return info.param == Flood::WrongIds ? std::string("WrongIds") : std::string("Junk");
                         });

}  // namespace
