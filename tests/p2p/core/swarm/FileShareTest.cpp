// Core engines, each in its own korvel-engine process, share one file task over the peer wire:
// the stand-in's CDN serves the file, its URL tracker knows the file's hash, the vendor tracker
// and a UDP BitTorrent tracker bring the engines together.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/swarm/SharedContent.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/swarm/EngineSwarm.h"
#include "tools/standin/BtTracker.h"
#include "tools/standin/Files.h"
#include "tools/standin/UrlTracker.h"

namespace {

using coreswarm::RandomContent;
using coreswarm::SharedHashOfContent;
using coreswarm::steadyMs;
using coreswarm::waitUntil;

constexpr uint64_t kFileBytes = 64u << 20;

// One line of korvel-engine's task report.
struct TaskSample {
    double t = 0, done = 0, length = 0, cdn = 0, peers = 0, sent = 0, progress = 0;
    int conn = 0;
    bool finished = false;
};

std::string describe(const TaskSample& s) {
    char text[240];
    std::snprintf(text, sizeof text, "t=%.0f done=%.0f/%.0f cdn=%.0f peers=%.0f sent=%.0f conn=%d %s", s.t, s.done,
                  s.length, s.cdn, s.peers, s.sent, s.conn, s.finished ? " finished" : "");
    return text;
}

class TaskNode {
public:
    bool start(const std::vector<std::string>& args) { return process_.start("korvel-engine", args, "KORVEL_ENGINE_LOG"); }
    void stop() { process_.stop(); }
    TaskSample last() const {
        std::vector<Json::Value> lines = process_.lines();
        TaskSample s;
        if (lines.empty()) return s;
        const Json::Value& v = lines.back();
        s.t = v["t"].asDouble();
        s.done = v["done"].asDouble();
        s.length = v["length"].asDouble();
        s.cdn = v["cdn"].asDouble();
        s.peers = v["peers"].asDouble();
        s.sent = v["sent"].asDouble();
        s.progress = v["progress"].asDouble();
        s.conn = v["conn"].asInt();
        s.finished = v["finished"].asBool();
        return s;
    }
    // The digest of the finished content the engine printed ("" before).
    std::string sha1() const {
        for (const Json::Value& v : process_.lines())
            if (v.isMember("sha1")) return v["sha1"].asString();
        return "";
    }

private:
    testsupport::JsonLineProcess process_;
};

// A UDP port on loopback where nobody answers: a vendor tracker that is not there.
class SilentUdpPort {
public:
    SilentUdpPort() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentUdpPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class FileShareWorld {
public:
    FileShareWorld() : standin(options()) {
        files = standin.service().feature<standin::Files>("files");
        urls = standin.service().feature<standin::UrlTracker>("urltracker");
        tracker = standin.service().feature<standin::VendorTracker>("tracker");
        bt = standin.service().feature<standin::BtTracker>("btudp");
        if (!ok()) return;
        // Bytes no compressor or repeat could shortcut; the hash is the one the swarm knows the
        // file by: the SHA-1 of its piece digests.
        content = RandomContent(kFileBytes, 29);
        hash = SharedHashOfContent(content);
        HASH whole;
        CSHA1::HashBuffer(content.data(), content.size(), whole.data);
        contentSha1 = HashToHex(whole);
        files->put("film.bin", content);
        url = files->url(standin.service(), "film.bin");
        urls->setKnown(url, {HashToHex(hash), int64_t(kFileBytes), "", ""});
    }
    bool ok() const { return files && urls && tracker && bt && bt->port() > 0; }

    static standin::Service::Options options() {
        standin::Service::Options o;
        o.features = {"files", "urltracker", "tracker", "btudp"};
        return o;
    }

    std::vector<std::string> args(const std::string& name, bool cdnOff, int trackerPort = 0) {
        std::string folder = home.path() + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        std::vector<std::string> a = {"--home",           folder,
                                      "--task",           url,
                                      "--url-tracker-port", std::to_string(urls->port()),
                                      "--tracker-port",   std::to_string(trackerPort ? trackerPort : tracker->port()),
                                      "--dump",           dumpPath(name),
                                      "--lan-port",       std::to_string(lanPort)};
        if (cdnOff) a.push_back("--no-cdn");
        return a;
    }
    std::string dumpPath(const std::string& name) const { return home.path() + "/" + name + ".bin"; }
    bool dumpIsTheFile(const std::string& name) const {
        std::ifstream in(dumpPath(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str() == content;
    }
    std::string hashBytes() const { return std::string(reinterpret_cast<const char*>(hash.data), 20); }

    testsupport::TempDir home;
    testsupport::StandinFixture standin;
    const uint16_t lanPort = testsupport::FreeLanSearchPort();  // this world's LAN search group
    std::shared_ptr<standin::Files> files;
    std::shared_ptr<standin::UrlTracker> urls;
    std::shared_ptr<standin::VendorTracker> tracker;
    std::shared_ptr<standin::BtTracker> bt;
    std::string content, url, contentSha1;
    HASH hash;
};

// A downloads the file from the CDN and shares it. B, without range requests, takes every byte
// from A over the peer wire. With both on, a second B prints its share from A. C knows no
// vendor tracker, only the UDP BitTorrent tracker: it announces there, finds A and takes the
// file from A.
TEST(CoreFileShare, EnginesShareAFileTaskOverThePeerWire) {
    FileShareWorld world;
    ASSERT_TRUE(world.ok());
    const int64_t begun = steadyMs();

    TaskNode a;
    std::vector<std::string> aArgs = world.args("a", false);
    aArgs.insert(aArgs.end(), {"--bt-udp-port", std::to_string(world.bt->port())});
    // A finished task drops its tracks, so A must announce while it downloads: the CDN is slow
    // until the BitTorrent tracker lists A.
    // A task asks its trackers only in the modes between "CDN only" and "enough buffered", which
    // at this pace last about two minutes.
    world.files->setReplyDelayMs(400);
    ASSERT_TRUE(a.start(aArgs));
    ASSERT_TRUE(waitUntil([&] { return !world.bt->peers(world.hashBytes()).empty(); }, 120000)) << describe(a.last());
    world.files->setReplyDelayMs(0);
    ASSERT_TRUE(waitUntil([&] { return a.last().finished && !a.sha1().empty(); }, 120000)) << describe(a.last());
    EXPECT_EQ(world.contentSha1, a.sha1());
    EXPECT_GE(a.last().cdn, double(kFileBytes)) << describe(a.last());
    // Once its seed is built A shares the hash with the vendor tracker.
    ASSERT_TRUE(waitUntil([&] { return !world.tracker->sources(world.hashBytes()).empty(); }, 30000));
    std::printf("A took %lld ms for %llu bytes from the CDN\n", (long long)(steadyMs() - begun),
                (unsigned long long)kFileBytes);

    {
        SCOPED_TRACE("B without range requests");
        const int cdnRequests = world.files->requestCount("film.bin");
        TaskNode b;
        ASSERT_TRUE(b.start(world.args("b", true)));
        const bool done = waitUntil([&] { return b.last().finished && !b.sha1().empty(); }, 180000);
        const TaskSample end = b.last();
        b.stop();
        ASSERT_TRUE(done) << describe(end) << " / A: " << describe(a.last());
        EXPECT_EQ(world.contentSha1, b.sha1());
        EXPECT_TRUE(world.dumpIsTheFile("b"));
        EXPECT_EQ(0, end.cdn) << describe(end);
        EXPECT_GE(end.peers, double(kFileBytes)) << describe(end);
        EXPECT_EQ(cdnRequests, world.files->requestCount("film.bin"));
    }
    const double sentToB = a.last().sent;
    EXPECT_GE(sentToB, double(kFileBytes)) << describe(a.last());

    {
        SCOPED_TRACE("B2 with both on");
        TaskNode b2;
        ASSERT_TRUE(b2.start(world.args("b2", false)));
        const bool done = waitUntil([&] { return b2.last().finished && !b2.sha1().empty(); }, 180000);
        const TaskSample end = b2.last();
        b2.stop();
        ASSERT_TRUE(done) << describe(end);
        EXPECT_EQ(world.contentSha1, b2.sha1());
        std::printf("B2's share from A: %.1f %% (%.0f of %.0f bytes from peers, %.0f from the CDN)\n",
                    100.0 * end.peers / double(kFileBytes), end.peers, double(kFileBytes), end.cdn);
    }

    {
        SCOPED_TRACE("C over the UDP BitTorrent tracker only");
        // A announced while it downloaded (above); the tracker keeps it.
        ASSERT_FALSE(world.bt->peers(world.hashBytes()).empty());
        const int announcesBefore = world.bt->announces();
        const double sentBefore = a.last().sent;
        const int cdnRequests = world.files->requestCount("film.bin");
        SilentUdpPort noVendorTracker;
        std::vector<std::string> cArgs = world.args("c", true, noVendorTracker.port());
        cArgs.insert(cArgs.end(), {"--bt-udp-port", std::to_string(world.bt->port())});
        TaskNode c;
        ASSERT_TRUE(c.start(cArgs));
        const bool done = waitUntil([&] { return c.last().finished && !c.sha1().empty(); }, 180000);
        const TaskSample end = c.last();
        c.stop();
        ASSERT_TRUE(done) << describe(end) << " / A: " << describe(a.last());
        EXPECT_EQ(world.contentSha1, c.sha1());
        EXPECT_TRUE(world.dumpIsTheFile("c"));
        EXPECT_GT(world.bt->announces(), announcesBefore);
        EXPECT_EQ(cdnRequests, world.files->requestCount("film.bin"));
        EXPECT_GE(end.peers, double(kFileBytes)) << describe(end);
        EXPECT_GE(a.last().sent - sentBefore, double(kFileBytes)) << describe(a.last());
    }
    a.stop();
}

}  // namespace
