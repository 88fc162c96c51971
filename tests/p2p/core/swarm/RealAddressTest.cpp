// korvel-engine on addresses of its own, as on a host of an emulated internet: one engine's peer
// listener, tracker socket and LAN search on a second loopback address, and both engines
// measuring their NAT type with their own STUN test against the stand-in's STUN server (which
// plays a port-restricted NAT) instead of being told it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "p2p/core/swarm/EngineSwarm.h"
#include "tools/standin/NatStun.h"

namespace {

using coreswarm::EngineNode;
using coreswarm::Sample;
using coreswarm::SwarmWorld;
using coreswarm::describe;
using coreswarm::waitUntil;

bool accepts(const char* ip, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &to.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

// Two engines that measure type 3 reach each other over reliable UDP only, and each reports the
// type it measured and its peers by transport.
TEST(CoreSwarm, EnginesMeasureTheirNatTypeByStunAndReportPeersByTransport) {
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    standin::Service::Options stunOptions;
    stunOptions.features = {"natstun"};
    testsupport::StandinFixture stunStandin(stunOptions);
    auto stun = stunStandin.service().feature<standin::NatStun>("natstun");
    ASSERT_TRUE(stun) << "127.0.0.2 could not be bound";
    stun->setBehaviour(standin::NatStun::Behaviour::PortRestricted);
    const std::string server = "127.0.0.1:" + std::to_string(stun->port());

    struct Node {
        std::string name;
        std::string address;
        int startDelay;
    };
    const Node nodes[] = {{"a", "127.0.0.1", 20}, {"b", "127.0.0.2", 45}};
    EngineNode engines[2];
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> args = world.nodeArgs(nodes[i].name, false);
        args.insert(args.end(), {"--stun", server + "," + server, "--listen-ip", nodes[i].address, "--lan-interface",
                                 nodes[i].address, "--test-start-delay", std::to_string(nodes[i].startDelay),
                                 "--lan-port", std::to_string(testsupport::FreeLanSearchPort())});
        ASSERT_TRUE(engines[i].start(args)) << nodes[i].name;
        ASSERT_TRUE(waitUntil([&] { return engines[i].last().ready; }, 30000)) << describe(engines[i].last());
    }
    EngineNode &a = engines[0], &b = engines[1];
    const bool shared = waitUntil(
        [&] {
            const Sample sa = a.last(), sb = b.last();
            return sb.peers > 0 && sa.udpPeers > 0 && sb.udpPeers > 0;
        },
        90000);
    const Sample ends[2] = {a.last(), b.last()};
    const std::vector<Sample> all[2] = {a.samples(), b.samples()};
    // The second engine's peer listener took the address it was given, and that one only.
    const bool onGiven = accepts("127.0.0.2", ends[1].tcpPort), onDefault = accepts("127.0.0.1", ends[1].tcpPort);
    for (EngineNode& e : engines) e.stop();
    ASSERT_TRUE(shared) << describe(ends[0]) << " / " << describe(ends[1]);
    EXPECT_TRUE(onGiven);
    EXPECT_FALSE(onDefault);

    EXPECT_GT(stun->requests(), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(nodes[i].name);
        // Measured, not given, once the test is through; no gateway is searched without --upnp.
        EXPECT_EQ(ends[i].nat, 3);
        EXPECT_EQ(ends[i].upnpPort, 0);
        // Between two port-restricted NATs no peer connection is TCP.
        for (const Sample& s : all[i]) EXPECT_EQ(s.tcpPeers, 0) << describe(s);
    }
}

}  // namespace
