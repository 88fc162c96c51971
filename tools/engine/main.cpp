// korvel-engine: one core engine in its own process, for the swarm test, benchmark and demo.
// It starts the engine with its own documents folder and loopback settings, opens a channel for
// a stream URL, reads the channel's loopback URL as a player would and prints one JSON line a
// second on stdout:
//
//   {"t":3.0,"played":123456,"cdn":120000,"peers":80000,"sent":0,"conn":2,"stalls":0,"pos":1.2,"ready":true,
//    "net":true,"tcpPort":20001,"udpPort":40123,"nat":0,"tcpPeers":2,"udpPeers":0,"upnpPort":0}
//
//   t       seconds since the start       played  body bytes read from the loopback URL
//   cdn     bytes the channel took from the CDN, peers the same from peers, sent to peers
//   conn    peers of the channel           stalls  times the player's buffer ran dry
//   pos     seconds played                 ready   the first media bytes have come
//   tcpPort the peer listener's port       udpPort the tracker socket's (reliable UDP comes there)
//   nat     the NAT type in use (measured by STUN with --stun, else given)
//   tcpPeers, udpPeers  open live-peer connections over TCP and reliable UDP
//   upnpPort the external port the gateway mapped (0: none)
//
// It ends after --seconds (0: never), when stdin ends, or on SIGTERM/SIGINT, closing the channel.
// With --task URL it runs one file task instead (TaskMode.h). See README.md beside this file for
// the flags.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/live/Channel.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Upnp.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "tools/engine/ReportLoop.h"
#include "tools/engine/TaskMode.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: korvel-engine --home DIR --redirect-port N [--redirect-host IP] [--url URL] [--tracker-host IP]\n"
                 "                     [--tracker-port N] [--cdn-host IP] [--cdn-port N] [--listen-ip IP]\n"
                 "                     [--nat-type N | --stun IP:PORT[,IP:PORT]] [--lan-interface IP] [--lan-port N] [--upnp]\n"
                 "                     [--seconds S] [--fast] [--buffer S] [--dump FILE] [--log]\n"
                 "       korvel-engine --home DIR --task http://IP:PORT/PATH [--key KEY] [--url-tracker-host IP]\n"
                 "                     --url-tracker-port N [--tracker-host IP] [--tracker-port N] [--no-cdn]\n"
                 "                     [--bt-udp-port N] [--bt-http-port N] [--listen-ip IP] [--nat-type N | --stun ...]\n"
                 "                     [--lan-interface IP] [--upnp] [--seconds S] [--dump FILE] [--log]\n"
                 "every host is an IPv4 literal (default 127.0.0.1); --listen-ip 0.0.0.0 listens on every interface\n");
}

using reportloop::MonotonicNow;

// Reads "http://127.0.0.1:<port>/<path>" as a player: the FLV body is consumed at the stream's
// rate (tag times against a playback clock that starts once `buffer` seconds are in), or as fast
// as it comes. A stall is the clock reaching the newest tag's time; the clock then waits until
// `buffer` seconds are in again.
class LoopbackPlayer {
public:
    LoopbackPlayer(std::string url, bool fast, double buffer, std::string dump)
        : url_(std::move(url)), fast_(fast), buffer_(buffer), dumpPath_(std::move(dump)) {}
    ~LoopbackPlayer() { stop(); }

    void start() { thread_ = std::thread([this] { run(); }); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    uint64_t played() const { return played_.load(); }
    int stalls() const { return stalls_.load(); }
    double position() const { return position_.load(); }
    bool ready() const { return ready_.load(); }

private:
    int connect() {
        size_t hostAt = url_.find("://");
        if (hostAt == std::string::npos) return -1;
        size_t colon = url_.find(':', hostAt + 3), slash = url_.find('/', hostAt + 3);
        if (colon == std::string::npos || slash == std::string::npos) return -1;
        int port = std::atoi(url_.substr(colon + 1, slash - colon - 1).c_str());
        path_ = url_.substr(slash);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        std::string request = "GET " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        return fd;
    }

    // Walks the FLV tags of the body as it grows; the newest tag time read so far.
    void scan() {
        for (;;) {
            if (scanned_ == 0) {
                if (body_.size() < 13) return;
                scanned_ = 13;
            }
            if (body_.size() < scanned_ + 11) return;
            const auto* h = reinterpret_cast<const uint8_t*>(body_.data() + scanned_);
            uint32_t size = uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
            uint32_t ts = uint32_t(h[7]) << 24 | uint32_t(h[4]) << 16 | uint32_t(h[5]) << 8 | h[6];
            if (body_.size() < scanned_ + 11 + size + 4) return;
            if ((h[0] == 8 || h[0] == 9) && ts != 0) {  // media: the script tag and sequence headers sit at 0
                if (firstTs_ < 0) firstTs_ = ts;
                newestMs_ = std::max(newestMs_, double(ts) - double(firstTs_));
            }
            scanned_ += 11 + size + 4;
            // Keep memory flat: drop what has been walked.
            if (scanned_ > (1u << 20)) {
                body_.erase(0, scanned_ - 13);
                scanned_ = 13;
            }
        }
    }

    void run() {
        int fd = -1;
        while (!stop_.load() && (fd = connect()) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fd < 0) return;
        FILE* dump = dumpPath_.empty() ? nullptr : std::fopen(dumpPath_.c_str(), "wb");
        std::string head;
        bool inBody = false;
        double clockBase = -1;  // wall time at play position 0 (moved by stalls)
        bool playing = false;
        char buf[65536];
        while (!stop_.load()) {
            double now = MonotonicNow();
            double bufferedAhead = 0;
            if (playing) {
                double pos = now - clockBase;
                if (pos * 1000 >= newestMs_ && newestMs_ >= 0) {
                    // Ran dry: the clock stops here until the buffer fills again.
                    playing = false;
                    ++stalls_;
                    stalledAt_ = newestMs_ / 1000;
                } else {
                    position_.store(pos);
                    bufferedAhead = newestMs_ / 1000 - pos;
                }
            }
            if (!playing && firstTs_ >= 0) {
                double from = stalls_.load() > 0 ? stalledAt_ : 0;
                if (newestMs_ / 1000 - from >= buffer_ || fast_) {
                    playing = true;
                    clockBase = now - from;
                    ready_.store(true);
                }
            }
            // At stream rate a player stops reading once it holds enough.
            bool wantMore = fast_ || !playing || bufferedAhead < buffer_ + 1;
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, wantMore ? 20 : 10);
            if (n <= 0 || !wantMore) {
                if (!wantMore) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            if (got <= 0) break;  // the engine closed the channel
            const char* data = buf;
            size_t length = size_t(got);
            if (!inBody) {
                head.append(data, length);
                size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos) {
                    if (head.size() > 16384) break;
                    continue;
                }
                inBody = true;
                std::string rest = head.substr(end + 4);
                head.clear();
                consume(rest.data(), rest.size(), dump);
                continue;
            }
            consume(data, length, dump);
        }
        if (dump) std::fclose(dump);
        ::close(fd);
    }

    void consume(const char* data, size_t length, FILE* dump) {
        if (length == 0) return;
        played_.fetch_add(length);
        if (dump) {
            std::fwrite(data, 1, length, dump);
            std::fflush(dump);
        }
        body_.append(data, length);
        scan();
    }

    std::string url_, path_;
    bool fast_;
    double buffer_;
    std::string dumpPath_;
    std::string body_;
    size_t scanned_ = 0;
    int64_t firstTs_ = -1;
    double newestMs_ = -1;
    double stalledAt_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> played_{0};
    std::atomic<int> stalls_{0};
    std::atomic<double> position_{0};
    std::atomic<bool> ready_{false};
};

// Engines on one host reach each other directly: no NAT lies between them, so the NAT type is
// 0 (open) and peers connect over TCP. The engine keeps this test in place of its STUN test,
// which without a STUN server would count the host as unknown (7) and ask for reliable UDP.
class LoopbackNatTest : public INatTypeTest {
public:
    int NatTest(int) override { return type; }
    int type = 0;  // --nat-type: another type makes peers reach this engine over reliable UDP
};

class Delegate : public HaldorNetDelegate {
public:
    void callback(int32_t id, int32_t result, const std::optional<std::string>& buf) override {
        if (id == 1001) std::fprintf(stderr, "korvel-engine: the channel failed (%d)\n", int(result));
        (void)buf;
    }
};

// The task mode: the engine through its API object, one file task.
int runTask(const std::string& home, const taskmode::Options& options, double seconds, int sigfd) {
    const std::string config = home + "/config/", cache = home + "/cache/";
    NxNetInitPara para;
    para.configFolder = config.c_str();
    para.cacheFolder = cache.c_str();
    para.spaceLimitMB = 4096;
    CNxNet* net = nullptr;
    if (InitNxNet(&para, &net) != 0 || !net) {
        std::fprintf(stderr, "korvel-engine: the engine did not start\n");
        FreeNxNet(net);
        return 1;
    }
    int result = 0;
    {
        taskmode::TaskRun run(net, options);
        if (run.Start()) {
            reportloop::Run(sigfd, seconds, [&](double t) { run.Report(t); });
        } else {
            result = 1;
        }
    }
    FreeNxNet(net);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::string home, dump, url = "http://live.korvel.test/app/korvel.flv", trackerHost = "127.0.0.1",
                               cdnHost = "127.0.0.1", redirectHost = "127.0.0.1", urlTrackerHost = "127.0.0.1",
                               listenIp = "127.0.0.1", lanInterface, stun;
    int redirectPort = 0, trackerPort = 0, cdnPort = 0, natType = -1, urlTrackerPort = 0, lanPort = 0;
    taskmode::Options task;
    double seconds = 0, buffer = 2;
    bool fast = false, corrupt = false, log = false, upnp = false;
    static long startDelay = 0;  // how far behind the live edge the channel starts; 0: the engine's choice
    std::string testStun;        // the STUN server of the engine's own NAT test (loopback); empty: fixed answer
    int testUpnpPort = 0;        // the SSDP port of a gateway on loopback; 0: the settings' search
    reportloop::Args args(argc, argv, usage);
    for (std::string arg; args.Next(arg);) {
        if (arg == "--home") home = args.Value();
        else if (arg == "--dump") dump = args.Value();
        else if (arg == "--url") url = args.Value();
        else if (arg == "--redirect-host") redirectHost = args.Value();
        else if (arg == "--redirect-port") redirectPort = args.Int();
        else if (arg == "--tracker-host") trackerHost = args.Value();
        else if (arg == "--tracker-port") trackerPort = args.Int();
        else if (arg == "--cdn-host") cdnHost = args.Value();
        else if (arg == "--cdn-port") cdnPort = args.Int();
        else if (arg == "--listen-ip") listenIp = args.Value();
        else if (arg == "--stun") stun = args.Value();
        else if (arg == "--lan-interface") lanInterface = args.Value();
        else if (arg == "--upnp") upnp = true;
        else if (arg == "--nat-type") natType = args.Int();
        else if (arg == "--lan-port") lanPort = args.Int();
        else if (arg == "--seconds") seconds = args.Number();
        else if (arg == "--buffer") buffer = std::max(0.0, args.Number());
        else if (arg == "--fast") fast = true;
        else if (arg == "--log") log = true;
        else if (arg == "--task") task.url = args.Value();
        else if (arg == "--key") task.keyUrl = args.Value();
        else if (arg == "--url-tracker-host") urlTrackerHost = args.Value();
        else if (arg == "--url-tracker-port") urlTrackerPort = args.Int();
        else if (arg == "--no-cdn") task.cdnOff = true;
        else if (arg == "--bt-udp-port") task.btUdpPort = args.Int();
        else if (arg == "--bt-http-port") task.btHttpPort = args.Int();
        else if (arg == "--test-corrupt-uploads") corrupt = true;  // hidden: the swarm test's liar
        else if (arg == "--test-start-delay") startDelay = args.Int();  // hidden: 20..90 s
        else if (arg == "--test-stun") testStun = args.Value();  // hidden: the engine's own STUN test against host:port
        else if (arg == "--test-upnp-port") testUpnpPort = args.Int();  // hidden: SSDP of 127.0.0.1
        else {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    using reportloop::BadPort;
    using reportloop::IsIpv4;
    // The STUN servers: one or two "IP:PORT", the second defaulting to the first.
    std::string stunServers[2];
    bool stunOk = true;
    if (!stun.empty()) {
        const size_t comma = stun.find(',');
        stunServers[0] = stun.substr(0, comma);
        stunServers[1] = comma == std::string::npos ? stunServers[0] : stun.substr(comma + 1);
        // The engine's test takes server ports 1024..65534 only.
        auto usable = [](const std::string& server) {
            const int port = std::atoi(server.substr(server.rfind(':') + 1).c_str());
            return reportloop::IsIpv4Port(server) && port >= 1024 && port <= 65534;
        };
        stunOk = usable(stunServers[0]) && usable(stunServers[1]);
    } else if (!testStun.empty()) {
        // The hidden flag stays on loopback: the start-up stall test's hostile server.
        stunServers[0] = stunServers[1] = testStun;
        stunOk = testStun.rfind("127.0.0.1:", 0) == 0;
    }
    uint32_t listenAddress = 0, lanAddress = 0;
    // Every address is an IPv4 literal; all default to loopback, so nothing leaves this host
    // unless a test gives other addresses.
    const bool taskMode = !task.url.empty();
    task.dump = dump;
    if (home.empty() || (!taskMode && redirectPort <= 0) || BadPort(redirectPort) || BadPort(trackerPort) ||
        BadPort(cdnPort) || BadPort(urlTrackerPort) || BadPort(lanPort) || BadPort(task.btUdpPort) || BadPort(task.btHttpPort) ||
        natType < -1 || natType > 7 || (natType >= 0 && !stun.empty()) || (taskMode && urlTrackerPort <= 0) ||
        !IsIpv4(trackerHost) || !IsIpv4(cdnHost) || !IsIpv4(redirectHost) || !IsIpv4(urlTrackerHost) ||
        !reportloop::ParseIpv4(listenIp, listenAddress) ||
        (!lanInterface.empty() && (!reportloop::ParseIpv4(lanInterface, lanAddress) || lanAddress == 0)) ||
        BadPort(testUpnpPort) || (upnp && testUpnpPort > 0) || !stunOk ||
        (taskMode && !reportloop::IsIpv4HttpUrl(task.url))) {
        usage();
        return 2;
    }

    const int sigfd = reportloop::BlockStopSignals();

    ::mkdir(home.c_str(), 0700);
    setenv("KORVEL_HOME", home.c_str(), 1);
    CEngineSettings s = CEngineSettings::Get();
    s.liveRedirectHost = redirectHost + ":" + std::to_string(redirectPort > 0 ? redirectPort : 9);
    s.agentAllowPrivateTargets = true;  // the CDN is on loopback (or a test's private network)
    s.liveFirstChannelRestart = false;
    s.liveCdnHost = cdnHost;
    if (cdnPort > 0) s.liveCdnDnsPort = uint16_t(cdnPort);
    // Nothing listens on port 9 of loopback: statistics and configuration are refused at once.
    s.cloudCfgPort = 9;
    s.statisLogPort = 9;
    s.statisPort = 9;
    s.peerListenIp = listenAddress;
    s.vendorTrackerHost = trackerHost;
    s.vendorTrackerFallbackAddress = trackerHost;
    if (trackerPort > 0) s.vendorTrackerPort = uint16_t(trackerPort);
    s.urlTrackerHost = urlTrackerHost;
    s.urlTrackerFallbackAddress = urlTrackerHost;
    if (urlTrackerPort > 0) s.urlTrackerPort = uint16_t(urlTrackerPort);
    s.taskRangesOff = task.cdnOff;
    // Engines of one test world search each other on a group port of their own.
    if (lanPort > 0) s.lanSearchPort = uint16_t(lanPort);
    s.lanInterface = lanAddress;
    if (!stunServers[0].empty()) s.stunServers[0] = stunServers[0], s.stunServers[1] = stunServers[1];
    if (testUpnpPort > 0) {
        s.upnpSearchAddress = "127.0.0.1";
        s.upnpSearchPort = uint16_t(testUpnpPort);
        s.upnpGateways = "127.0.0.1";
    } else if (upnp) {
        // The SSDP group on the LAN interface (or the listener's), and the routing table's
        // private default gateway.
        s.upnpInterface = lanAddress ? lanAddress : listenAddress;
    } else {
        // No gateway is known, so no search leaves at all.
        s.upnpGateways = "none";
    }
    CEngineSettings::Set(s);
    CChannel::SetCorruptUploadsForTest(corrupt);
    // The channel starts 90 - (random() % 90) s behind the edge (at least 20): fix what it draws.
    if (startDelay > 0) ChannelLinks::SetRandom([] { return 90 - std::clamp(startDelay, 20L, 90L); });
    static LoopbackNatTest natTest;
    natTest.type = std::max(natType, 0);
    // With STUN servers the engine's own test measures the type.
    if (stunServers[0].empty()) SetNatTypeTest(&natTest);

    if (log) HaldorNet::NXEnableLog(true);  // into <home>/config/log/ (and stdout in mode 2)
    if (taskMode) return runTask(home, task, seconds, sigfd);
    auto delegate = std::make_shared<Delegate>();
    if (HaldorNet::NXInitHaldorNet(delegate) != 0) {
        std::fprintf(stderr, "korvel-engine: the engine did not start\n");
        return 1;
    }
    std::string playUrl;
    if (HaldorNet::NXCreateChannel(url, playUrl) != 0) {
        std::fprintf(stderr, "korvel-engine: no channel for %s\n", url.c_str());
        HaldorNet::ClearNxNet();
        return 1;
    }
    LoopbackPlayer player(playUrl, fast, buffer, dump);
    player.start();

    reportloop::Run(sigfd, seconds, [&](double t) {
        HaldorNet::ChannelTotals totals;
        HaldorNet::NXGetChannelTotals(totals);
        int tcpPeers = 0, udpPeers = 0;
        if (auto* dispatch = dynamic_cast<CDispatchMgr*>(CDispatchMgrInterface::Instance()))
            dispatch->CountConnections(PROTOCOL_TLIVE, tcpPeers, udpPeers);
        reportloop::Line()
            .Num("t", t)
            .Count("played", player.played())
            .Count("cdn", totals.cdnBytes)
            .Count("peers", totals.peerBytes)
            .Count("sent", totals.sentBytes)
            .Int("conn", totals.peers)
            .Int("stalls", player.stalls())
            .Num("pos", player.position())
            .Bool("ready", player.ready())
            .Bool("net", g_bNetworkReady.load())
            .Int("tcpPort", g_listenPort.load())
            .Int("udpPort", CTrackerAgent::Instance()->GetBoundPortHost())
            .Int("nat", g_NATtype.load())
            .Int("tcpPeers", tcpPeers)
            .Int("udpPeers", udpPeers)
            .Int("upnpPort", CUpnp::Instance()->MappedPort())
            .Print();
    });
    player.stop();
    HaldorNet::NXCloseChannel();
    HaldorNet::ClearNxNet();
    return 0;
}
