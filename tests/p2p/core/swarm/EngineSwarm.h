#pragma once
// A swarm of core engines on loopback: the stand-in's live CDN (advancing window) and vendor
// tracker in this process, and korvel-engine processes (one engine each, since the engine is a
// process-wide singleton) that read their channel's loopback URL as players and report once a
// second. Used by the swarm test and the swarm benchmark; the engine node and its samples also by
// the emulated internet's swarm (tests/netlab).

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "support/JsonLineProcess.h"
#include "support/LanSearchPort.h"
#include "support/StandinFixture.h"
#include "support/TempDir.h"
#include "tools/standin/LiveCdn.h"
#include "tools/standin/VendorTracker.h"

namespace coreswarm {

inline int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    int64_t deadline = steadyMs() + timeoutMs;
    while (!done()) {
        if (steadyMs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One line of korvel-engine's report.
struct Sample {
    double t = 0;
    double played = 0, cdn = 0, peers = 0, sent = 0, pos = 0;
    int conn = 0, stalls = 0;
    bool ready = false;
    bool net = false;  // the engine's network start is done (NAT measured, tracker started)
    int tcpPort = 0, udpPort = 0;  // the engine's peer listener and its tracker/reliable-UDP socket
    int nat = 0;                   // the NAT type the engine uses
    int tcpPeers = 0, udpPeers = 0, upnpPort = 0;
    // What of the channel's bytes came from peers.
    double share() const { return cdn + peers > 0 ? peers / (cdn + peers) : 0; }
};

inline std::string describe(const Sample& s) {
    char text[280];
    std::snprintf(text, sizeof text,
                  "t=%.0f played=%.0f cdn=%.0f peers=%.0f (%.0f %%) sent=%.0f conn=%d stalls=%d pos=%.1f nat=%d tcp=%d "
                  "udp=%d upnp=%d ports=%d/%d",
                  s.t, s.played, s.cdn, s.peers, 100 * s.share(), s.sent, s.conn, s.stalls, s.pos, s.nat, s.tcpPeers,
                  s.udpPeers, s.upnpPort, s.tcpPort, s.udpPort);
    return text;
}

inline Sample EngineSampleOf(const Json::Value& v) {
    Sample s;
    s.t = v["t"].asDouble();
    s.played = v["played"].asDouble();
    s.cdn = v["cdn"].asDouble();
    s.peers = v["peers"].asDouble();
    s.sent = v["sent"].asDouble();
    s.pos = v["pos"].asDouble();
    s.conn = v["conn"].asInt();
    s.stalls = v["stalls"].asInt();
    s.ready = v["ready"].asBool();
    s.net = v["net"].asBool();
    s.tcpPort = v["tcpPort"].asInt();
    s.udpPort = v["udpPort"].asInt();
    s.nat = v["nat"].asInt();
    s.tcpPeers = v["tcpPeers"].asInt();
    s.udpPeers = v["udpPeers"].asInt();
    s.upnpPort = v["upnpPort"].asInt();
    return s;
}

// korvel-engine as a child process, its lines as samples. The engines' own messages go to
// KORVEL_ENGINE_LOG/<n>.log when that folder is given.
class EngineNode : public testsupport::JsonSampleNode<Sample, &EngineSampleOf> {
public:
    EngineNode() : JsonSampleNode("korvel-engine", "KORVEL_ENGINE_LOG", 15000) {}
};

class SwarmWorld {
public:
    static constexpr const char* kStreamUrl = "http://live.korvel.test/app/swarm.flv";

    SwarmWorld() : standin(options()) {
        cdn = standin.service().feature<standin::LiveCdn>("livecdn");
        tracker = standin.service().feature<standin::VendorTracker>("tracker");
    }
    // With KORVEL_ENGINE_LOG, each engine also logs, and its log outlives the run there.
    ~SwarmWorld() {
        const char* keep = std::getenv("KORVEL_ENGINE_LOG");
        if (!keep || !*keep) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const std::string& name : names_) {
            fs::path from = fs::path(home.path()) / name / "config" / "log";
            for (const auto& entry : fs::directory_iterator(from, ec))
                fs::copy_file(entry.path(), fs::path(keep) / (name + "-" + entry.path().filename().string()),
                              fs::copy_options::overwrite_existing, ec);
        }
    }
    bool ok() const { return cdn && cdn->ok() && tracker && cdn->live(); }

    static standin::Service::Options options() {
        standin::Service::Options o;
        o.features = {"livecdn", "tracker"};
        return o;
    }

    // Arguments for engine `name`: its own documents folder and, when asked, its dump.
    std::vector<std::string> nodeArgs(const std::string& name, bool dump, double seconds = 0) {
        std::string folder = home.path() + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        std::vector<std::string> a = {"--home",         folder,
                                      "--url",          kStreamUrl,
                                      "--redirect-port", std::to_string(cdn->port()),
                                      "--tracker-port", std::to_string(tracker->port()),
                                      "--lan-port",     std::to_string(lanPort)};
        if (dump) a.insert(a.end(), {"--dump", dumpPath(name)});
        if (seconds > 0) a.insert(a.end(), {"--seconds", std::to_string(seconds)});
        if (const char* keep = std::getenv("KORVEL_ENGINE_LOG"); keep && *keep) a.push_back("--log");
        names_.push_back(name);
        return a;
    }
    // What engine `name` wrote to its log (started with --log), its files one after another.
    std::string log(const std::string& name) const {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::string all;
        for (const auto& entry : fs::directory_iterator(fs::path(home.path()) / name / "config" / "log", ec)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    std::string dumpPath(const std::string& name) const { return home.path() + "/" + name + ".flv"; }
    std::string dump(const std::string& name) const {
        std::ifstream in(dumpPath(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Whether a player's bytes are the CDN's stream: its header, then the pieces from one
    // place on (the first piece from the key frame the engine started at), nothing missing or
    // changed. "" when they are, else what differs.
    std::string differenceFromStream(const std::string& body) const {
        const std::string& header = cdn->header();
        if (body.size() < header.size() + 64) return "only " + std::to_string(body.size()) + " bytes";
        if (body.compare(0, header.size(), header) != 0) return "the stream header differs";
        const std::string probe = body.substr(header.size(), 64);
        int32_t start = 0, max = 0;
        int64_t tt = 0;
        cdn->window(start, max, tt);
        for (int64_t k = max; k >= int64_t(start) - 3200 && k >= 0; --k) {
            std::string p = cdn->piece(k);
            size_t at = p.find(probe);
            if (at == std::string::npos) {
                // The first tag may start in a piece's last 63 bytes: the probe then runs on into the next.
                const size_t across = (p + cdn->piece(k + 1)).find(probe);
                if (across < p.size()) at = across;
            }
            if (at == std::string::npos) continue;
            size_t pos = header.size();
            std::string expect = p.substr(at);
            for (int64_t i = k;; ++i) {
                size_t n = std::min(expect.size(), body.size() - pos);
                if (body.compare(pos, n, expect, 0, n) != 0)
                    return "piece " + std::to_string(i) + " differs (" + std::to_string(i - k) + " pieces in)";
                pos += n;
                if (pos >= body.size()) return "";
                expect = cdn->piece(i + 1);
            }
        }
        return "the first bytes after the header are in no piece of the window";
    }

    testsupport::TempDir home;
    testsupport::StandinFixture standin;
    const uint16_t lanPort = testsupport::FreeLanSearchPort();  // this world's LAN search group
    std::shared_ptr<standin::LiveCdn> cdn;
    std::shared_ptr<standin::VendorTracker> tracker;

private:
    std::vector<std::string> names_;
};

}  // namespace coreswarm
