#pragma once
// A swarm of core engines over the lab: the stand-in (live CDN, vendor tracker, plain STUN on
// two addresses) on the server host, korvel-engine processes on public and home hosts, each
// measuring its NAT by STUN. Used by the swarm test and bench/netlab_swarm.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "netlab/Lab.h"
#include "support/JsonLineProcess.h"
#include "support/StandinFixture.h"

namespace netlab {

inline int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    int64_t deadline = steadyMs() + timeoutMs;
    while (!done()) {
        if (steadyMs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Sample {
    double t = 0, cdn = 0, peers = 0, sent = 0, pos = 0;
    int conn = 0, stalls = 0, nat = -1, tcpPeers = 0, udpPeers = 0, upnpPort = 0, tcpPort = 0;
    bool ready = false;
    double share() const { return cdn + peers > 0 ? peers / (cdn + peers) : 0; }
};

inline Sample sampleOf(const Json::Value& v) {
    Sample s;
    s.t = v["t"].asDouble();
    s.cdn = v["cdn"].asDouble();
    s.peers = v["peers"].asDouble();
    s.sent = v["sent"].asDouble();
    s.pos = v["pos"].asDouble();
    s.conn = v["conn"].asInt();
    s.stalls = v["stalls"].asInt();
    s.nat = v.isMember("nat") ? v["nat"].asInt() : -1;
    s.tcpPeers = v["tcpPeers"].asInt();
    s.udpPeers = v["udpPeers"].asInt();
    s.upnpPort = v["upnpPort"].asInt();
    s.tcpPort = v["tcpPort"].asInt();
    s.ready = v["ready"].asBool();
    return s;
}

inline std::string describe(const Sample& s) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "t=%.0f cdn=%.0f peers=%.0f (%.0f %%) sent=%.0f conn=%d tcp=%d udp=%d stalls=%d pos=%.1f nat=%d upnp=%d",
                  s.t, s.cdn, s.peers, 100 * s.share(), s.sent, s.conn, s.tcpPeers, s.udpPeers, s.stalls, s.pos, s.nat,
                  s.upnpPort);
    return text;
}

// One engine on a lab host.
struct Engine {
    std::string name;
    Host host;
    int natType = 0;  // what its STUN test should find
    testsupport::JsonLineProcess process;
    std::vector<Sample> samples() const {
        std::vector<Sample> out;
        for (const Json::Value& v : process.lines())
            if (v.isMember("t")) out.push_back(sampleOf(v));
        return out;
    }
    Sample last() const {
        std::vector<Sample> all = samples();
        return all.empty() ? Sample{} : all.back();
    }
};

class NetSwarm {
public:
    static constexpr const char* kStreamUrl = "http://live.korvel.test/app/netlab.flv";

    explicit NetSwarm(Lab& lab) : lab_(lab) {
        home_ = lab.runDir() + "/engines";
        ::mkdir(home_.c_str(), 0700);
    }
    ~NetSwarm() {
        for (auto& e : engines) e->process.stop(5000);
        for (auto& g : gateways_) g->stop(5000);
        standin_.stop(5000);
        // With KORVEL_ENGINE_LOG, each engine's own log outlives the lab there.
        const char* keep = std::getenv("KORVEL_ENGINE_LOG");
        if (!keep || !*keep) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto& e : engines)
            for (const auto& entry : fs::directory_iterator(fs::path(home_) / e->name / "config" / "log", ec))
                fs::copy_file(entry.path(), fs::path(keep) / (e->name + "-" + entry.path().filename().string()),
                              fs::copy_options::overwrite_existing, ec);
    }

    // The stand-in on the server host; false with the reason in error().
    bool startServer() {
        std::vector<std::string> args = lab_.inNamespace(lab_.server().ns, testsupport::binaryDir() + "/korvel-standin");
        const std::string exe = args.front();
        args.erase(args.begin());
        args.insert(args.end(), {"--bind", Lab::serverIp, "--features", "livecdn,tracker,natstun", "--stun-plain",
                                 "--stun-alt-ip", Lab::serverAltIp, "--cache", testsupport::binaryDir() + "/standin-cache"});
        if (!standin_.start(exe, args, "KORVEL_ENGINE_LOG")) return fail("korvel-standin did not start");
        if (!waitUntil([&] { return !standin_.lines().empty(); }, 60000)) return fail("korvel-standin printed no ports");
        Json::Value ports = standin_.lines().front();
        livecdn_ = ports["livecdn"].asInt();
        tracker_ = ports["tracker"].asInt();
        stun_ = ports["natstun"].asInt();
        if (!livecdn_ || !tracker_ || !stun_) return fail("the stand-in's port line lacks livecdn/tracker/natstun");
        return true;
    }

    // The stand-in's UPnP gateway in home h's router, mapping into its nat table.
    bool startGateway(size_t h) {
        auto g = std::make_unique<testsupport::JsonLineProcess>();
        std::vector<std::string> args = lab_.inNamespace(lab_.routerNs(h), testsupport::binaryDir() + "/korvel-standin");
        const std::string exe = args.front();
        args.erase(args.begin());
        args.insert(args.end(), {"--bind", lab_.routerLanIp(h), "--features", "gateway", "--gateway-nft-table", "nat",
                                 "--gateway-wan-ip", lab_.routerWanIp(h)});
        if (!g->start(exe, args, "KORVEL_ENGINE_LOG")) return fail("the gateway did not start");
        testsupport::JsonLineProcess* p = g.get();
        gateways_.push_back(std::move(g));
        if (!waitUntil([&] { return !p->lines().empty(); }, 30000)) return fail("the gateway printed no ports");
        return true;
    }

    // Starts an engine on `host`, its player `behind` seconds behind the live edge.
    Engine* start(const std::string& name, const Host& host, int natType, int behind, double seconds,
                  const std::vector<std::string>& extra = {}) {
        auto e = std::make_unique<Engine>();
        e->name = name;
        e->host = host;
        e->natType = natType;
        const std::string folder = home_ + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        std::vector<std::string> args = lab_.inNamespace(host.ns, testsupport::binaryDir() + "/korvel-engine");
        const std::string exe = args.front();
        args.erase(args.begin());
        const std::string server = Lab::serverIp;
        args.insert(args.end(), {"--home", folder, "--url", kStreamUrl, "--redirect-host", server, "--redirect-port",
                                 std::to_string(livecdn_), "--tracker-host", server, "--tracker-port",
                                 std::to_string(tracker_), "--cdn-host", server, "--listen-ip", "0.0.0.0", "--stun",
                                 server + ":" + std::to_string(stun_) + "," + Lab::serverAltIp + ":" +
                                     std::to_string(stun_),
                                 "--lan-interface", host.ip, "--test-start-delay", std::to_string(behind), "--seconds",
                                 std::to_string(int(seconds))});
        args.insert(args.end(), extra.begin(), extra.end());
        if (const char* keep = std::getenv("KORVEL_ENGINE_LOG"); keep && *keep) args.push_back("--log");
        if (!e->process.start(exe, args, "KORVEL_ENGINE_LOG")) {
            fail("korvel-engine did not start on " + host.ns);
            return nullptr;
        }
        engines.push_back(std::move(e));
        return engines.back().get();
    }

    const std::string& error() const { return error_; }
    std::vector<std::unique_ptr<Engine>> engines;

private:
    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }
    Lab& lab_;
    std::string home_, error_;
    testsupport::JsonLineProcess standin_;
    std::vector<std::unique_ptr<testsupport::JsonLineProcess>> gateways_;
    int livecdn_ = 0, tracker_ = 0, stun_ = 0;
};

// conntrack's UDP or TCP flows in a namespace, one a line.
inline std::vector<std::string> flows(const Lab& lab, const std::string& ns, const char* protocol) {
    Result r = lab.exec(ns, {"conntrack", "-L", "-p", protocol});
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(protocol, 0) == 0) out.push_back(line);
    return out;
}

// Answered flows between addresses a and b (either one the original source).
inline int answeredFlowsBetween(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
    auto field = [](const std::string& l, const char* key) {
        size_t at = l.find(key);
        if (at == std::string::npos) return std::string();
        at += std::strlen(key);
        return l.substr(at, l.find(' ', at) - at);
    };
    int n = 0;
    for (const auto& l : lines) {
        const std::string src = field(l, "src="), dst = field(l, "dst=");
        if (((src == a && dst == b) || (src == b && dst == a)) && l.find("[UNREPLIED]") == std::string::npos) ++n;
    }
    return n;
}

}  // namespace netlab
