#pragma once
// Swarms over the lab: LabWorld starts the stand-in on the server host and programs of this build
// (korvel-engine, korvel-frontnode) on lab hosts; NetSwarm is its swarm of core engines, each
// measuring its NAT by STUN against the stand-in (live CDN, vendor tracker, plain STUN on two
// addresses). Used by the swarm tests and bench/netlab_swarm.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "netlab/Lab.h"
#include "p2p/core/swarm/EngineSwarm.h"
#include "support/JsonLineProcess.h"
#include "support/StandinFixture.h"

namespace netlab {

using coreswarm::describe;
using coreswarm::Sample;
using coreswarm::steadyMs;
using coreswarm::waitUntil;

// A program of this build on a lab host: `Node` is its JsonSampleNode.
template <typename Node>
struct LabNode : Node {
    std::string name;
    Host host;
};

// The stand-in on the server host and the folder its nodes keep their homes in; the nodes' and
// the stand-in's messages go to the folder the environment variable `logFolderEnv` names.
class LabWorld {
public:
    const std::string& error() const { return error_; }

protected:
    LabWorld(Lab& lab, const std::string& folder, const char* logFolderEnv)
        : lab_(lab), home_(lab.runDir() + "/" + folder), logFolderEnv_(logFolderEnv) {
        ::mkdir(home_.c_str(), 0700);
    }
    ~LabWorld() { standin_.stop(5000); }

    // `program` of this build in namespace ns with `args`, started by `start(executable, args)`.
    template <typename Start>
    bool startIn(const std::string& ns, const std::string& program, const std::vector<std::string>& args,
                 Start start) {
        std::vector<std::string> command = lab_.inNamespace(ns, testsupport::binaryDir() + "/" + program);
        const std::string launcher = command.front();
        command.erase(command.begin());
        command.insert(command.end(), args.begin(), args.end());
        return start(launcher, command);
    }
    // korvel-standin in namespace ns with `args`; its first line (the ports it took) in `ports`.
    // false with the reason in error().
    bool startStandin(testsupport::JsonLineProcess& process, const std::string& ns,
                      const std::vector<std::string>& args, Json::Value& ports) {
        const bool started = startIn(ns, "korvel-standin", args, [&](const std::string& e, const auto& a) {
            return process.start(e, a, logFolderEnv_);
        });
        if (!started) return fail("korvel-standin did not start in " + ns);
        if (!waitUntil([&] { return !process.lines().empty(); }, 60000))
            return fail("korvel-standin printed no ports in " + ns);
        ports = process.lines().front();
        return true;
    }
    // The stand-in on the server host with `args` after its bind address.
    bool startServer(const std::vector<std::string>& args, Json::Value& ports) {
        std::vector<std::string> all = {"--bind", Lab::serverIp};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--cache", testsupport::binaryDir() + "/standin-cache"});
        return startStandin(standin_, lab_.server().ns, all, ports);
    }
    // Node `name` on `host` with `args` (after --home, a folder of its own); null with the reason
    // in error(). `T` is a LabNode.
    template <typename T>
    std::unique_ptr<T> startNode(const std::string& name, const Host& host, std::vector<std::string> args) {
        auto n = std::make_unique<T>();
        n->name = name;
        n->host = host;
        const std::string folder = home_ + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        args.insert(args.begin(), {"--home", folder});
        if (!startIn(host.ns, n->program(), args,
                     [&](const std::string& e, const auto& a) { return n->startThrough(e, a); })) {
            fail(std::string(n->program()) + " did not start on " + host.ns);
            return nullptr;
        }
        return n;
    }
    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }

    Lab& lab_;
    const std::string home_;

private:
    const char* logFolderEnv_;
    std::string error_;
    testsupport::JsonLineProcess standin_;
};

// One engine on a lab host.
struct Engine : LabNode<coreswarm::EngineNode> {
    int natType = 0;  // what its STUN test should find
};

class NetSwarm : public LabWorld {
public:
    static constexpr const char* kStreamUrl = "http://live.korvel.test/app/netlab.flv";

    explicit NetSwarm(Lab& lab) : LabWorld(lab, "engines", "KORVEL_ENGINE_LOG") {}
    ~NetSwarm() {
        for (auto& e : engines) e->stop();
        for (auto& g : gateways_) g->stop(5000);
        // With KORVEL_ENGINE_LOG, each engine's own log outlives the lab there.
        const char* keep = std::getenv("KORVEL_ENGINE_LOG");
        if (!keep || !*keep) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto& e : engines) {
            for (const auto& entry : fs::directory_iterator(fs::path(home_) / e->name / "config" / "log", ec))
                fs::copy_file(entry.path(), fs::path(keep) / (e->name + "-" + entry.path().filename().string()),
                              fs::copy_options::overwrite_existing, ec);
            // Its report lines, for a timeline of a run that passed as well as of one that failed.
            std::ofstream out(fs::path(keep) / (e->name + "-samples.txt"));
            for (const Sample& s : e->samples())
                out << (s.ready ? "ready " : "wait  ") << (s.net ? "net " : "    ") << describe(s) << "\n";
        }
    }

    // The stand-in on the server host; false with the reason in error().
    bool startServer() {
        Json::Value ports;
        if (!LabWorld::startServer({"--features", "livecdn,tracker,natstun", "--stun-plain", "--stun-alt-ip",
                                    Lab::serverAltIp},
                                   ports))
            return false;
        livecdn_ = ports["livecdn"].asInt();
        tracker_ = ports["tracker"].asInt();
        stun_ = ports["natstun"].asInt();
        if (!livecdn_ || !tracker_ || !stun_) return fail("the stand-in's port line lacks livecdn/tracker/natstun");
        return true;
    }

    // The stand-in's UPnP gateway in home h's router, mapping into its nat table.
    bool startGateway(size_t h) {
        gateways_.push_back(std::make_unique<testsupport::JsonLineProcess>());
        Json::Value ports;
        return startStandin(*gateways_.back(), lab_.routerNs(h),
                            {"--bind", lab_.routerLanIp(h), "--features", "gateway", "--gateway-nft-table", "nat",
                             "--gateway-wan-ip", lab_.routerWanIp(h)},
                            ports);
    }

    // Starts an engine on `host`, its player `behind` seconds behind the live edge.
    Engine* start(const std::string& name, const Host& host, int natType, int behind, double seconds,
                  const std::vector<std::string>& extra = {}) {
        const std::string server = Lab::serverIp;
        std::vector<std::string> args = {
            "--url", kStreamUrl, "--redirect-host", server, "--redirect-port", std::to_string(livecdn_),
            "--tracker-host", server, "--tracker-port", std::to_string(tracker_), "--cdn-host", server,
            "--listen-ip", "0.0.0.0", "--stun",
            server + ":" + std::to_string(stun_) + "," + Lab::serverAltIp + ":" + std::to_string(stun_),
            "--lan-interface", host.ip, "--test-start-delay", std::to_string(behind), "--seconds",
            std::to_string(int(seconds))};
        args.insert(args.end(), extra.begin(), extra.end());
        if (const char* keep = std::getenv("KORVEL_ENGINE_LOG"); keep && *keep) args.push_back("--log");
        std::unique_ptr<Engine> e = startNode<Engine>(name, host, args);
        if (!e) return nullptr;
        e->natType = natType;
        engines.push_back(std::move(e));
        return engines.back().get();
    }

    std::vector<std::unique_ptr<Engine>> engines;

private:
    std::vector<std::unique_ptr<testsupport::JsonLineProcess>> gateways_;
    int livecdn_ = 0, tracker_ = 0, stun_ = 0;
};

// conntrack's UDP or TCP flows in a namespace, one a line.
inline std::vector<std::string> flows(const Lab& lab, const std::string& ns, const char* protocol) {
    // A dump the table's changes interrupted fails after listing only part of it: read it again.
    Result r;
    for (int attempt = 0; attempt < 5 && r.rc != 0; ++attempt)
        r = lab.exec(ns, {"conntrack", "-L", "-p", protocol});
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(protocol, 0) == 0) out.push_back(line);
    return out;
}

// A conntrack TCP line of a connection whose handshake completed (it may have closed since).
inline bool tcpAnswered(const std::string& line) {
    return line.find(" ESTABLISHED ") != std::string::npos || line.find("[ASSURED]") != std::string::npos;
}

// The number after the first `key` ("dport=") of a conntrack line (the original direction); 0 when none.
inline int flowPort(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + std::strlen(key));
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
