// A seed and seven engines over the emulated internet: three on public hosts, one behind a full
// cone, one behind a symmetric NAT, one behind a port-restricted NAT, and two in a second
// port-restricted home with a UPnP gateway in their router. Each measures its NAT by STUN, finds the others through the tracker (and its neighbour
// by LAN search), and plays the live channel mostly from peers, once on clean links and once with
// loss on every home uplink and delay on two of them.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "netlab/Lab.h"
#include "netlab/NatProbe.h"
#include "netlab/NetSwarm.h"
#include "tools/standin/LiveCdn.h"

namespace {

using netlab::Engine;
using netlab::Lab;
using netlab::Nat;
using netlab::NetSwarm;
using netlab::Sample;

constexpr double kPlaySeconds = 45;
constexpr int kPieceSize = standin::LiveCdn::kPieceSize;
constexpr int kPeersSoon = 3;  // peers each non-seed has within 5 s of playing

// Established TCP connections in namespace ns between local address `self` and `peer`, with the
// bytes each took in.
struct TcpSeen {
    int connections = 0;
    long long bytesReceived = 0;
};
TcpSeen tcpBetween(const Lab& lab, const std::string& ns, const std::string& self, const std::string& peer) {
    netlab::Result r = lab.exec(ns, {"ss", "-tinH", "state", "established"});
    TcpSeen seen;
    std::istringstream in(r.out);
    bool ours = false;
    for (std::string token; in >> token;) {
        if (token.rfind(self + ":", 0) == 0) {
            std::string next;
            in >> next;
            ours = next.rfind(peer + ":", 0) == 0;
            if (ours) ++seen.connections;
        } else if (ours && token.rfind("bytes_received:", 0) == 0) {
            seen.bytesReceived += std::atoll(token.c_str() + 15);
        }
    }
    return seen;
}

// Seconds from an engine's first line with its NAT measured (its network start done) to its first
// with >= n peers; -1 never. Not from its playing: the CDN lets a player begin a second or more
// before the NAT test ends, and no peer can come before the login that follows it.
double secondsToPeers(const std::vector<Sample>& samples, int n) {
    double from = -1;
    for (const Sample& s : samples) {
        if (from < 0 && s.net) from = s.t;
        if (from >= 0 && s.conn >= n) return s.t - from;
    }
    return -1;
}

void runSwarm(bool lossy) {
    if (std::string why = netlab::cannotRunReason(); !why.empty()) GTEST_SKIP() << why;
    Lab lab({3, {{Nat::FullCone, 1}, {Nat::Symmetric, 1}, {Nat::PortRestricted, 1}, {Nat::PortRestricted, 2}},
             true});
    ASSERT_TRUE(lab.build()) << lab.error();
    if (lossy) {
        ASSERT_TRUE(lab.setLinks(2, 50, 10, {0, 1})) << lab.error();
        // The delay is there: round trips to the server from a delayed and an undelayed router.
        const double delayed = netlab::roundTripMs(lab, lab.routerNs(0), 9),
                     undelayed = netlab::roundTripMs(lab, lab.routerNs(2), 9);
        ASSERT_GE(undelayed, 0);
        EXPECT_GE(delayed - undelayed, 30) << delayed << " ms against " << undelayed << " ms";
    }
    NetSwarm swarm(lab);
    ASSERT_TRUE(swarm.startServer()) << swarm.error();
    ASSERT_TRUE(swarm.startGateway(3)) << swarm.error();

    const auto& pub = lab.publicHosts();
    const int fullCone = netlab::natTypeNumber(Nat::FullCone), symmetric = netlab::natTypeNumber(Nat::Symmetric),
              restricted = netlab::natTypeNumber(Nat::PortRestricted);
    Engine* seed = swarm.start("seed", pub[0], 0, 20, kPlaySeconds + 10);
    ASSERT_NE(nullptr, seed) << swarm.error();
    ASSERT_TRUE(netlab::waitUntil([&] { return seed->last().ready; }, 60000)) << netlab::describe(seed->last());
    struct Spot {
        const char* name;
        netlab::Host host;
        int nat, behind;
        bool upnp;
        bool afterGateway = false;  // starts once the gateway's home is mapped and logged in
    };
    const std::vector<Spot> spots = {
        {"cone", lab.homeHosts(0)[0], fullCone, 30, false}, {"pub2", pub[1], 0, 34, false},
        {"sym", lab.homeHosts(1)[0], symmetric, 38, false}, {"port", lab.homeHosts(2)[0], restricted, 42, false},
        {"home-a", lab.homeHosts(3)[0], restricted, 46, true}, {"home-b", lab.homeHosts(3)[1], restricted, 48, true},
        {"pub3", pub[2], 0, 54, false, true},
    };
    std::vector<Engine*> viewers;
    for (const Spot& s : spots) {
        // The public engine that comes in through a mapped port learns of the home from its one
        // peer list: a lost login (resent after seconds) must not leave the home off that list.
        if (s.afterGateway)
            netlab::waitUntil(
                [&] {
                    for (Engine* e : viewers)
                        if (e->name.rfind("home-", 0) == 0 && (e->last().upnpPort <= 0 || e->last().conn <= 0))
                            return false;
                    return true;
                },
                30000);
        std::vector<std::string> extra;
        if (s.upnp) extra.push_back("--upnp");
        Engine* e = swarm.start(s.name, s.host, s.nat, s.behind, kPlaySeconds, extra);
        ASSERT_NE(nullptr, e) << swarm.error();
        viewers.push_back(e);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Public engines' TCP connections into the gateway's home, read while the viewers play: such
    // a connection may end before the last read (one side drops a peer it has no use for, or a
    // connection both sides opened), and its entry leaves the table soon after.
    const std::string upnpWan = lab.routerWanIp(3);
    std::set<int> inboundPorts;  // WAN ports a public engine's connection reached
    int64_t nextFlowRead = 0;
    auto readInbound = [&] {
        for (const auto& l : netlab::flows(lab, lab.routerNs(3), "tcp"))
            for (const auto& p : lab.publicHosts())
                if (l.find("src=" + p.ip + " dst=" + upnpWan + " ") != std::string::npos && netlab::tcpAnswered(l))
                    inboundPorts.insert(netlab::flowPort(l, "dport="));
    };
    // Each viewer plays 30 s of the stream.
    const bool played = netlab::waitUntil(
        [&] {
            if (netlab::steadyMs() >= nextFlowRead) {
                readInbound();
                nextFlowRead = netlab::steadyMs() + 1000;
            }
            for (Engine* e : viewers)
                if (e->last().pos < 30) return false;
            return true;
        },
        120000);
    std::string states;
    for (auto& e : swarm.engines) {
        states += "\n  " + e->name + " (" + e->host.ns + "): " + netlab::describe(e->last()) + "\n    peers by second:";
        for (const Sample& s : e->samples()) states += " " + std::to_string(s.conn);
    }
    ASSERT_TRUE(played) << states;
    SCOPED_TRACE(states);

    // While the engines still play: what the routers' connection tracking saw.
    const std::vector<std::string> coneUdp = netlab::flows(lab, lab.routerNs(0), "udp"),
                                   symUdp = netlab::flows(lab, lab.routerNs(1), "udp"),
                                   homeUdp = netlab::flows(lab, lab.routerNs(2), "udp"),
                                   upnpTcp = netlab::flows(lab, lab.routerNs(3), "tcp");
    const std::string coneLan = lab.homeHosts(0)[0].ip, coneWan = lab.routerWanIp(0), symLan = lab.homeHosts(1)[0].ip,
                      symWan = lab.routerWanIp(1), homeWan = lab.routerWanIp(2);
    auto between = [](const std::vector<std::string>& lines, const std::string& a1, const std::string& a2,
                      const std::string& b) {
        return netlab::answeredFlowsBetween(lines, a1, b) + netlab::answeredFlowsBetween(lines, a2, b);
    };
    // The full cone router's UDP flows naming an address, for a failure's message.
    auto coneFlowsWith = [&](const std::string& address) {
        std::string text;
        for (const auto& l : coneUdp)
            if (l.find("=" + address + " ") != std::string::npos) text += "\n  " + l;
        return text;
    };
    EXPECT_GE(between(coneUdp, coneLan, coneWan, symWan), 1)
        << "no reliable-UDP flow full cone <-> symmetric; the flows:" << coneFlowsWith(symWan);
    EXPECT_GE(between(coneUdp, coneLan, coneWan, homeWan), 1)
        << "no reliable-UDP flow full cone <-> port restricted; the flows:" << coneFlowsWith(homeWan);
    EXPECT_EQ(0, between(symUdp, symLan, symWan, homeWan)) << "a flow symmetric <-> port restricted";
    EXPECT_EQ(0, between(homeUdp, lab.homeHosts(2)[0].ip, homeWan, symWan)) << "a flow port restricted <-> symmetric";

    for (auto& e : swarm.engines) {
        const Sample last = e->last();
        SCOPED_TRACE(e->name);
        // What its STUN test measured; an engine whose port the gateway mapped is open from then on.
        const std::vector<Sample> samples = e->samples();
        ASSERT_FALSE(samples.empty());
        // What its STUN test measured. A gateway's mapping makes an engine open at once (it logs in
        // again as open), so the mapped ones show 0; the lone port-restricted one shows the type.
        bool measured = false;
        for (const Sample& s : samples) measured = measured || s.nat == e->natType;
        if (last.upnpPort > 0) {
            EXPECT_EQ(0, last.nat);
        } else {
            EXPECT_TRUE(measured) << "its STUN test never gave " << e->natType;
            EXPECT_EQ(e->natType, last.nat);
        }
        if (e.get() == seed) continue;
        EXPECT_GE(last.share(), 0.40) << netlab::describe(last);
        EXPECT_EQ(0, last.stalls);
        // Engines behind a lone NAT reach 3 here (the seed, a public engine and the reliable-UDP
        // peers the table allows): the relay notices they are sent bring no connection back.
        const double toPeers = secondsToPeers(samples, kPeersSoon);
        EXPECT_GE(toPeers, 0) << "never " << kPeersSoon << " peers";
        // Loss and delay slow reliable UDP's handshake (a lost SYN waits for its resend).
        const double soon = lossy ? 10 : 5;
        EXPECT_LE(toPeers, soon) << kPeersSoon << " peers only after " << toPeers << " s";
    }
    // The symmetric engine reaches the full cone over reliable UDP and the public ones over TCP.
    EXPECT_GE(viewers[2]->last().udpPeers, 1);
    EXPECT_GE(viewers[2]->last().tcpPeers, 1);

    // The two engines of one home found each other on its LAN and play from each other.
    const netlab::Host& a = lab.homeHosts(3)[0];
    const netlab::Host& b = lab.homeHosts(3)[1];
    // Pieces cross the LAN link while they play (each has sources ahead of it elsewhere too, so
    // only a piece or a few).
    TcpSeen ab, ba;
    netlab::waitUntil(
        [&] {
            ab = tcpBetween(lab, a.ns, a.ip, b.ip);
            ba = tcpBetween(lab, b.ns, b.ip, a.ip);
            return ab.bytesReceived + ba.bytesReceived > kPieceSize;
        },
        12000);
    EXPECT_GE(ab.connections + ba.connections, 1) << "no LAN connection in the home";
    EXPECT_GT(ab.bytesReceived + ba.bytesReceived, kPieceSize) << "no piece crossed the home's LAN";

    // UPnP mapped a port on their router for each, and a public engine came in through one.
    readInbound();
    int inbound = 0;
    for (Engine* e : {viewers[4], viewers[5]}) {
        const int mapped = e->last().upnpPort;
        EXPECT_GT(mapped, 0) << e->name << " mapped no port";
        if (mapped > 0) inbound += int(inboundPorts.count(mapped));
    }
    std::string seen;
    for (const auto& l : upnpTcp) seen += "\n  " + l;
    EXPECT_GE(inbound, 1) << "no public engine came in through a mapped port; the router's TCP flows:" << seen;
}

TEST(Netlab, SwarmPlaysFromPeersAcrossTheNats) { runSwarm(false); }

TEST(Netlab, SwarmPlaysFromPeersWithLossAndDelay) { runSwarm(true); }

}  // namespace
