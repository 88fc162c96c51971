// The front client over the emulated internet: the stand-in's front servers (live FLV CDN, play
// information, configuration, tracker, relay, STUN) on the server host, a seed on a public
// host, and front clients in two homes, one behind a full cone and two behind a port-restricted
// NAT. The homes find the others through the tracker, punch through their routers with the
// relay's introductions and play mostly from their UDP peers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "netlab/Lab.h"
#include "netlab/NetSwarm.h"
#include "support/JsonLineProcess.h"
#include "support/StandinFixture.h"

namespace {

using netlab::Lab;
using netlab::Nat;

constexpr double kPlaySeconds = 40;
constexpr int kLeadSeconds = 8;   // the seed's lead on the first home client
constexpr int kApartSeconds = 5;  // between the home clients' starts

struct FrontSample {
    double t = 0, pipe = 0, cdn = 0, peers = 0;
    int conn = 0, stalls = 0;
    bool ready = false;
    double share() const { return cdn + peers > 0 ? peers / (cdn + peers) : 0; }
};

std::string describe(const FrontSample& s) {
    char text[200];
    std::snprintf(text, sizeof text, "t=%.0f pipe=%.0f cdn=%.0f peers=%.0f (%.0f %%) conn=%d stalls=%d ready=%d", s.t,
                  s.pipe, s.cdn, s.peers, 100 * s.share(), s.conn, s.stalls, int(s.ready));
    return text;
}

FrontSample frontSampleOf(const Json::Value& v) {
    FrontSample s;
    s.t = v["t"].asDouble();
    s.pipe = v["pipe"].asDouble();
    s.cdn = v["cdn"].asDouble();
    s.peers = v["peers"].asDouble();
    s.conn = v["conn"].asInt();
    s.stalls = v["stalls"].asInt();
    s.ready = v["ready"].asBool();
    return s;
}

class FrontProgram : public testsupport::JsonSampleNode<FrontSample, &frontSampleOf> {
public:
    FrontProgram() : JsonSampleNode("korvel-frontnode", "KORVEL_FRONTNODE_LOG", 5000) {}
};

struct FrontNode : netlab::LabNode<FrontProgram> {
    // The sample of second t (the last one before it ends).
    FrontSample at(double t) const {
        std::vector<FrontSample> all = samples();
        for (const FrontSample& s : all)
            if (s.t >= t) return s;
        return all.empty() ? FrontSample{} : all.back();
    }
};

// The stand-in with the front features on the server host, and korvel-frontnode processes.
class FrontWorld : public netlab::LabWorld {
public:
    explicit FrontWorld(Lab& lab) : LabWorld(lab, "front", "KORVEL_FRONTNODE_LOG") {}
    ~FrontWorld() {
        for (auto& n : nodes) n->stop();
    }

    bool startServer() {
        Json::Value ports;
        if (!LabWorld::startServer(
                {"--features", "frontcdn,frontplayinfo,fronttracker,frontrelay,stun", "--front-live"}, ports))
            return false;
        http_ = ports["http"].asInt();
        stun_ = ports["stun"].asInt();
        if (!http_ || !stun_ || !ports["frontrelay"].asInt()) return fail("the port line lacks http/stun/frontrelay");
        return true;
    }

    // A client that ends by itself after `seconds`.
    FrontNode* start(const std::string& name, const netlab::Host& host, double seconds) {
        std::unique_ptr<FrontNode> n = startNode<FrontNode>(
            name, host,
            {"--base", std::string("http://") + Lab::serverIp + ":" + std::to_string(http_), "--stun-port",
             std::to_string(stun_), "--listen-ip", "0.0.0.0", "--seconds", std::to_string(int(seconds))});
        if (!n) return nullptr;
        nodes.push_back(std::move(n));
        return nodes.back().get();
    }

    std::vector<std::unique_ptr<FrontNode>> nodes;

private:
    int http_ = 0, stun_ = 0;
};

TEST(Netlab, FrontClientsPlayFromPeersAcrossTheNats) {
    if (std::string why = netlab::cannotRunReason(); !why.empty()) GTEST_SKIP() << why;
    Lab lab({1, {{Nat::FullCone, 1}, {Nat::PortRestricted, 2}}, false});
    ASSERT_TRUE(lab.build()) << lab.error();
    FrontWorld world(lab);
    ASSERT_TRUE(world.startServer()) << world.error();

    FrontNode* seed = world.start("seed", lab.publicHosts()[0], kPlaySeconds + 90);
    ASSERT_NE(nullptr, seed) << world.error();
    ASSERT_TRUE(netlab::waitUntil([&] { return seed->last().pipe > 0; }, 60000)) << describe(seed->last());
    // Every client starts at the CDN's oldest piece, so one that starts later plays further
    // behind: the seed leads, then each home client plays some seconds behind the one before.
    std::this_thread::sleep_for(std::chrono::seconds(kLeadSeconds));
    std::vector<FrontNode*> homes;
    const std::vector<std::pair<const char*, netlab::Host>> spots = {
        {"cone", lab.homeHosts(0)[0]}, {"port-a", lab.homeHosts(1)[0]}, {"port-b", lab.homeHosts(1)[1]}};
    for (const auto& [name, host] : spots) {
        FrontNode* n = world.start(name, host, kPlaySeconds + 20);
        ASSERT_NE(nullptr, n) << world.error();
        homes.push_back(n);
        if (homes.size() < spots.size()) std::this_thread::sleep_for(std::chrono::seconds(kApartSeconds));
    }
    const bool played = netlab::waitUntil(
        [&] {
            for (FrontNode* n : homes)
                if (n->last().t < kPlaySeconds) return false;
            return true;
        },
        int(kPlaySeconds + 60) * 1000);
    std::string states;
    for (auto& n : world.nodes) {
        states += "\n  " + n->name + " (" + n->host.ns + "): " + describe(n->last()) + "\n    by second:";
        for (const FrontSample& s : n->samples())
            states += " " + std::to_string(int(100 * s.share())) + "%/" + std::to_string(int(s.pipe / 1000)) + "k/" +
                      std::to_string(s.stalls);
    }
    ASSERT_TRUE(played) << states;
    SCOPED_TRACE(states);
    if (std::getenv("KORVEL_SWARM_TRACE")) std::printf("%s\n", states.c_str());

    // While they still play: the routers saw answered UDP flows between the homes (the peers
    // punched through both NATs) and towards the public seed.
    const std::vector<std::string> coneUdp = netlab::flows(lab, lab.routerNs(0), "udp"),
                                   portUdp = netlab::flows(lab, lab.routerNs(1), "udp");
    const std::string coneLan = lab.homeHosts(0)[0].ip, coneWan = lab.routerWanIp(0), portWan = lab.routerWanIp(1),
                      seedIp = lab.publicHosts()[0].ip;
    EXPECT_GE(netlab::answeredFlowsBetween(coneUdp, coneLan, portWan) +
                  netlab::answeredFlowsBetween(coneUdp, coneWan, portWan),
              1)
        << "no UDP flow full cone <-> port restricted";
    EXPECT_GE(netlab::answeredFlowsBetween(coneUdp, coneLan, seedIp), 1) << "no UDP flow full cone <-> seed";
    int portToSeed = 0;
    for (const netlab::Host& h : lab.homeHosts(1)) portToSeed += netlab::answeredFlowsBetween(portUdp, h.ip, seedIp);
    EXPECT_GE(portToSeed, 1) << "no UDP flow port restricted <-> seed";

    for (FrontNode* n : homes) {
        const FrontSample last = n->last();
        SCOPED_TRACE(n->name);
        EXPECT_GE(last.share(), 0.40) << describe(last);
        // Stalls of the play: the writer's waits for the first pieces, before the client's first
        // line, are its start.
        EXPECT_EQ(n->at(0).stalls, last.stalls) << describe(last);
        EXPECT_GE(last.conn, 2) << describe(last);
    }
}

}  // namespace
