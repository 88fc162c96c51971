// A task-mode korvel-engine against BitTorrent software nobody on this project wrote: Debian's
// opentracker as the task's UDP and HTTP tracker, libtorrent (tests/tools/bt_client.py) as the
// client. Both announce, the engine does not connect to itself, handshakes pass both ways and
// the client reads the engine's bitfield. Skipped when the packages are not installed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/swarm/SharedContent.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/swarm/EngineSwarm.h"
#include "tools/standin/Files.h"
#include "tools/standin/UrlTracker.h"

namespace {

using coreswarm::waitUntil;

constexpr uint64_t kFileBytes = 16u << 20;
const char kPython[] = "/usr/bin/python3";
const char kOpentracker[] = "/usr/bin/opentracker";

bool Installed() {
    return ::access(kOpentracker, X_OK) == 0 && ::access(kPython, X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'import libtorrent' >/dev/null 2>&1") == 0;
}

uint16_t FreePort() {
    // A port free for TCP and UDP alike on loopback.
    for (int tries = 0; tries < 50; ++tries) {
        int t = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(t, reinterpret_cast<sockaddr*>(&a), &n);
        int u = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool udpFree = ::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(u);
        ::close(t);
        if (udpFree) return ntohs(a.sin_port);
    }
    return 0;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The client's peers as its last line gives them.
struct ClientPeer {
    int port = 0;
    std::string pid;  // hex
    int pieces = 0, bits = 0;
    bool connecting = false, handshake = false;
};

std::vector<ClientPeer> Peers(const testsupport::JsonLineProcess& p) {
    std::vector<ClientPeer> out;
    std::vector<Json::Value> lines = p.lines();
    if (lines.empty()) return out;
    for (const Json::Value& v : lines.back()["peers"]) {
        ClientPeer c;
        c.port = v["port"].asInt();
        c.pid = v["pid"].asString();
        c.pieces = v["pieces"].asInt();
        c.bits = v["bits"].asInt();
        c.connecting = v["connecting"].asBool();
        c.handshake = v["handshake"].asBool();
        out.push_back(c);
    }
    return out;
}

std::string Describe(const testsupport::JsonLineProcess& p) {
    std::vector<Json::Value> lines = p.lines();
    return lines.empty() ? std::string("(no line)") : lines.back().toStyledString();
}

// Every log line the engine wrote under its home.
std::string EngineLog(const std::string& home) {
    std::string all;
    const std::string dir = home + "/config/log";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        ::closedir(d);
    }
    return all;
}

TEST(RealBitTorrentSoftware, OpentrackerAndLibtorrentMeetTheEngine) {
    if (!Installed()) GTEST_SKIP() << "opentracker or python3-libtorrent is not installed (scripts/deps installs them)";
    testsupport::TempDir home;
    standin::Service::Options o;
    o.features = {"files", "urltracker"};
    testsupport::StandinFixture standin(o);
    auto files = standin.service().feature<standin::Files>("files");
    auto urls = standin.service().feature<standin::UrlTracker>("urltracker");
    ASSERT_TRUE(files && urls);
    const std::string content = coreswarm::RandomContent(kFileBytes, 41);
    const HASH hash = coreswarm::SharedHashOfContent(content);
    const uint32_t piece = uint32_t(GetPieceSize(int64_t(kFileBytes)));
    const std::string hex = Lower(HashToHex(hash));
    files->put("film.bin", content);
    const std::string url = files->url(standin.service(), "film.bin");
    urls->setKnown(url, {HashToHex(hash), int64_t(kFileBytes), "", ""});

    // opentracker as packaged serves whitelisted hashes only, on TCP and UDP of one port. It
    // runs chrooted into its folder as "nobody" and reads the list from there.
    const std::string trackerDir = home.path() + "/opentracker";
    ::mkdir(trackerDir.c_str(), 0755);
    ::chmod(trackerDir.c_str(), 0755);
    std::ofstream(trackerDir + "/whitelist") << hex << "\n";
    ::chmod((trackerDir + "/whitelist").c_str(), 0644);
    const uint16_t trackerPort = FreePort();
    ASSERT_NE(0, trackerPort);
    const std::string port = std::to_string(trackerPort);
    testsupport::JsonLineProcess tracker;
    ASSERT_TRUE(tracker.start(kOpentracker, {"-i", "127.0.0.1", "-p", port, "-P", port, "-w", "/whitelist", "-d", trackerDir},
                              nullptr));

    // The client announces first, so that the engine's first answers name it.
    const std::string script = testsupport::sourceDir() + "/tests/tools/bt_client.py";
    testsupport::JsonLineProcess client;
    ASSERT_TRUE(client.start(kPython, {script, hex, "http://127.0.0.1:" + port + "/announce", "clientA"}, nullptr));
    ASSERT_TRUE(waitUntil([&] { auto l = client.lines(); return !l.empty() && l.back()["tracker"].asBool(); }, 30000))
        << Describe(client);

    // The engine downloads slowly from the CDN, so it keeps asking its trackers meanwhile.
    files->setReplyDelayMs(400);
    const std::string engineHome = home.path() + "/engine";
    ::mkdir(engineHome.c_str(), 0700);
    testsupport::JsonLineProcess engine;
    ASSERT_TRUE(engine.start("korvel-engine",
                             {"--home", engineHome, "--task", url, "--url-tracker-port", std::to_string(urls->port()),
                              "--tracker-port", std::to_string(FreePort()), "--bt-udp-port", port, "--bt-http-port",
                              port, "--log"},
                             "KORVEL_ENGINE_LOG"));
    int tcpPort = 0;
    ASSERT_TRUE(waitUntil([&] { auto l = engine.lines(); if (!l.empty()) tcpPort = l.back()["tcpPort"].asInt(); return tcpPort > 0; }, 30000));

    // The engine's announces bring the client back; it connects and both handshakes pass: the
    // client lists a peer that speaks with the engine's own id.
    const std::string vendorMagicHex = "54414d4d";  // "TAMM"
    auto engineSeen = [&](const std::vector<ClientPeer>& peers) {
        for (const ClientPeer& p : peers)
            if (p.pid.rfind(vendorMagicHex, 0) == 0 && !p.connecting && !p.handshake && p.bits > 0) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return engineSeen(Peers(client)); }, 90000))
        << Describe(client) << Describe(engine);

    // A second client, told the engine's address, once the engine holds pieces: its handshake is
    // answered (its own id ending 0x51) and the engine's bitfield shows pieces.
    ASSERT_TRUE(waitUntil([&] { auto l = engine.lines(); return !l.empty() && l.back()["done"].asDouble() >= 2.0 * piece; }, 90000))
        << Describe(engine);
    testsupport::JsonLineProcess second;
    ASSERT_TRUE(second.start(kPython, {script, hex, "-", "clientB", "127.0.0.1:" + std::to_string(tcpPort)}, nullptr));
    const std::string echoedHex = [] {
        std::string id = ("-LT2080-clientB000000000000");
        id.resize(19);
        id += 'Q';
        std::string h;
        char b[3];
        for (unsigned char c : id) { std::snprintf(b, sizeof b, "%02x", c); h += b; }
        return h;
    }();
    ASSERT_TRUE(waitUntil([&] {
        for (const ClientPeer& p : Peers(second))
            if (p.port == tcpPort && p.pid == echoedHex && !p.handshake && p.pieces > 0) return true;
        return false;
    }, 60000)) << Describe(second);

    // No connection to itself: the engine never opened one to its own listen port.
    const std::string log = EngineLog(engineHome);
    EXPECT_EQ(std::string::npos, log.find("tcp__127.0.0.1:" + std::to_string(tcpPort) + ",")) << "connected to itself";
    EXPECT_NE(std::string::npos, log.find("bt tracker peers:")) << "no tracker answer in the log";
    second.stop(2000);
    client.stop(2000);
    engine.stop();
    tracker.kill();
}

}  // namespace
