// korvel-engine on addresses of its own, as on a host of an emulated internet: one engine's peer
// listener, tracker socket and LAN search on a second loopback address, and both engines
// measuring their NAT type with their own STUN test against the stand-in's STUN server (which
// plays a port-restricted NAT) instead of being told it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "p2p/core/base/NXGetIP.h"
#include "p2p/core/swarm/EngineSwarm.h"
#include "tools/standin/Gateway.h"
#include "tools/standin/NatStun.h"

namespace {

using coreswarm::EngineNode;
using coreswarm::Sample;
using coreswarm::SwarmWorld;
using coreswarm::describe;
using coreswarm::waitUntil;

// The local addresses of the TCP listeners on `port` (as /proc/net/tcp prints them, e.g.
// "0200007F" for 127.0.0.2).
std::set<std::string> listenersOn(int port) {
    std::set<std::string> out;
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        char local[64] = {}, remote[64] = {};
        unsigned state = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x", local, remote, &state) != 3 || state != 0x0A) continue;
        const std::string address(local);
        if (address.size() == 13 && std::stoi(address.substr(9), nullptr, 16) == port) out.insert(address.substr(0, 8));
    }
    return out;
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
    int held = -1;
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            // An engine takes a loopback entry with its own port number for itself, and engines of
            // these types pick their port from one list: the port the first took is held on the
            // second's address, so that the second takes another. Taken by another program of the
            // host, it is closed to the second engine all the same.
            held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // As the engine binds: a connection of an earlier case still in TIME_WAIT on that port
            // would refuse a plain bind, yet not the engine's.
            const int one = 1;
            setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(uint16_t(engines[0].last().tcpPort));
            at.sin_addr.s_addr = inet_addr(nodes[1].address.c_str());
            if (bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
                ASSERT_EQ(0, listen(held, 1));
            } else {
                ASSERT_EQ(errno, EADDRINUSE) << "port " << engines[0].last().tcpPort;
            }
        }
        std::vector<std::string> args = world.nodeArgs(nodes[i].name, false);
        args.insert(args.end(), {"--stun", server + "," + server, "--listen-ip", nodes[i].address, "--lan-interface",
                                 nodes[i].address, "--test-start-delay", std::to_string(nodes[i].startDelay),
                                 "--lan-port", std::to_string(testsupport::FreeLanSearchPort())});
        ASSERT_TRUE(engines[i].start(args)) << nodes[i].name;
        // The peer listener's port is the one from the list only once the network start is
        // through; before that it is the start's random one, and the player may be ready sooner.
        ASSERT_TRUE(waitUntil(
            [&] {
                const Sample s = engines[i].last();
                return s.ready && s.net && s.udpPort > 0;
            },
            30000))
            << describe(engines[i].last());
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
    // The second engine's peer listener took the address it was given, not every interface.
    const std::set<std::string> listeners = listenersOn(ends[1].tcpPort);
    for (EngineNode& e : engines) e.stop();
    close(held);
    ASSERT_TRUE(shared) << describe(ends[0]) << " / " << describe(ends[1]);
    EXPECT_EQ(listeners.count("0200007F"), 1u);
    EXPECT_EQ(listeners.count("00000000"), 0u);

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

// An engine behind a NAT maps its port on the gateway (the stand-in's, on loopback) from its LAN
// interface's address, reports the port mapped and then takes itself as open.
TEST(CoreSwarm, AMappedPortIsReportedAndTheEngineThenCountsAsOpen) {
    NXGetIP reader;
    const std::string device = reader.getDeviceIPAdress();
    // The engine asks a gateway only when the device has an address other than loopback.
    if (device.empty() || device == "127.0.0.1") GTEST_SKIP() << "this host has no address beside loopback";
    SwarmWorld world;
    ASSERT_TRUE(world.ok());
    standin::Service::Options gatewayOptions;
    gatewayOptions.features = {"gateway"};
    testsupport::StandinFixture gatewayStandin(gatewayOptions);
    auto gateway = gatewayStandin.service().feature<standin::Gateway>("gateway");
    ASSERT_TRUE(gateway);

    EngineNode engine;
    std::vector<std::string> args = world.nodeArgs("mapped", false);
    args.insert(args.end(), {"--nat-type", "3", "--test-upnp-port", std::to_string(gateway->ssdpPort()),
                             "--listen-ip", "127.0.0.2", "--lan-interface", "127.0.0.2"});
    ASSERT_TRUE(engine.start(args));
    const bool mapped = waitUntil([&] { return engine.last().upnpPort > 0 && engine.last().nat == 0; }, 60000);
    const Sample last = engine.last();
    engine.stop();
    ASSERT_TRUE(mapped) << describe(last) << " upnpPort=" << last.upnpPort;
    EXPECT_EQ(last.upnpPort, last.tcpPort);
    const auto mappings = gateway->mappings();
    const std::string key = "TCP:" + std::to_string(last.upnpPort);
    ASSERT_EQ(mappings.count(key), 1u);
    EXPECT_EQ(mappings.at(key).client, "127.0.0.2");
    EXPECT_EQ(mappings.at(key).internalPort, last.tcpPort);
}

}  // namespace
