// korvel-standin: runs the stand-in service on 127.0.0.1 (or --bind IP), prints its ports as
// one JSON line on stdout and serves until SIGTERM/SIGINT, or until stdin (a pipe or terminal) ends.
//
//   korvel-standin [--port N] [--bind IP] [--stun-plain --stun-alt-ip IP2]
//                  [--gateway-nft-table T --gateway-wan-ip IP] [--front-live] [--fixtures DIR] [--cache DIR]
//                  [--features a,b] [--flag name=value]...
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <json/value.h>

#include "tools/standin/Cdn.h"
#include "tools/standin/FrontCdn.h"
#include "tools/standin/FrontPlayInfo.h"
#include "tools/standin/FrontRelay.h"
#include "tools/standin/FrontTracker.h"
#include "tools/standin/Standin.h"
#include "tools/standin/StunServer.h"

namespace {
void usage() {
    std::fprintf(stderr,
                 "usage: korvel-standin [--port N] [--bind IP] [--fixtures DIR] [--cache DIR] [--features a,b] "
                 "[--flag name=value]...\n"
                 "  --bind IP          every listener binds this IPv4 address (default 127.0.0.1; 0.0.0.0: all)\n"
                 "  --stun-plain       the natstun feature answers what it observes, on the bind address\n"
                 "  --stun-alt-ip IP2  and on IP2 (both needed for plain mode), ports \"natstun\" and \"natstun2\"\n"
                 "  --gateway-nft-table T  the gateway turns mappings into DNAT rules in chain upnp_prerouting\n"
                 "                     of nft table \"ip T\" (needs --gateway-wan-ip)\n"
                 "  --gateway-wan-ip IP    the gateway's external address (GetExternalIPAddress, the rules' daddr)\n"
                 "  --front-live       the front client's live stream: frontcdn live, play information on it,\n"
                 "                     the front configuration naming frontrelay and fronttracker\n"
                 "                     (flags front.sid, front.share, front.protectW, frontcdn.firstId,\n"
                 "                     frontcdn.backlog, frontcdn.pieceMs)\n"
                 "features:");
    for (auto& name : standin::registeredFeatures()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
}

bool numberFlag(const standin::Service& service, const std::string& name, long long fallback, long long low,
                long long high, long long& out) {
    std::string text = service.flag(name);
    if (text.empty()) {
        out = fallback;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) {
        std::fprintf(stderr, "korvel-standin: flag %s=%s is not a number in %lld..%lld\n", name.c_str(), text.c_str(),
                     low, high);
        return false;
    }
    out = v;
    return true;
}

// The front client's live stream, as a front swarm needs it: the CDN advancing, the play
// information naming one stream on it, the configuration naming this service's relay (also its
// STUN host) and tracker. False with the reason on stderr.
bool setUpFrontLive(standin::Service& service) {
    auto cdn = service.feature<standin::FrontCdn>("frontcdn");
    auto playInfo = service.feature<standin::FrontPlayInfo>("frontplayinfo");
    auto relay = service.feature<standin::FrontRelay>("frontrelay");
    auto tracker = service.feature<standin::FrontTracker>("fronttracker");
    if (!cdn || !playInfo || !relay || !tracker || !service.feature<standin::StunServer>("stun")) {
        std::fprintf(stderr, "korvel-standin: --front-live needs the features frontcdn, frontplayinfo, frontrelay, "
                             "fronttracker and stun\n");
        return false;
    }
    long long firstId = 0, backlog = 0, pieceMs = 0;
    if (!numberFlag(service, "frontcdn.firstId", 0x2000, 0, 0xFFFFFF00LL, firstId) ||
        !numberFlag(service, "frontcdn.backlog", 40, 1, 10000, backlog) ||
        !numberFlag(service, "frontcdn.pieceMs", 1000, 0, 3600000, pieceMs))
        return false;
    const std::string sid = service.flag("front.sid", "korvel-swarm");
    if (sid.empty() || sid.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
                           std::string::npos) {
        std::fprintf(stderr, "korvel-standin: flag front.sid=%s: letters, digits, '-', '_', '.' only\n", sid.c_str());
        return false;
    }
    if (!cdn->prepare()) {
        std::fprintf(stderr, "korvel-standin: the front CDN has no clip: %s\n", cdn->lastError().c_str());
        return false;
    }
    cdn->setLive({uint32_t(firstId), int(backlog), int(pieceMs)});
    playInfo->setPlayInfo(standin::FrontPlayInfo::samplePlayInfo(cdn->hostKey(), sid));
    Json::Value conf(Json::objectValue);
    conf["cdn_ration"] = service.flag("front.share", "0.05");
    conf["httpxstun"] = service.host() + ":" + std::to_string(relay->port());
    conf["tracker"] = tracker->url();
    conf["protect_w"] = service.flag("front.protectW", "16");
    playInfo->setConf(conf);
    return true;
}

bool stdinCanEnd() {
    struct stat st {};
    if (fstat(0, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(0);
}
}  // namespace

int main(int argc, char** argv) {
    standin::Service::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") {
            options.httpPort = std::atoi(value().c_str());
        } else if (arg == "--bind") {
            options.bindIp = value();
        } else if (arg == "--stun-plain") {
            options.flags["natstun.plain"] = std::string(1, '1');
        } else if (arg == "--stun-alt-ip") {
            options.flags["natstun.altIp"] = value();
        } else if (arg == "--gateway-nft-table") {
            options.flags["gateway.nftTable"] = value();
        } else if (arg == "--gateway-wan-ip") {
            options.flags["gateway.wanIp"] = value();
        } else if (arg == "--front-live") {
            options.flags["front.live"] = std::string(1, '1');
        } else if (arg == "--fixtures") {
            options.fixtureDir = value();
        } else if (arg == "--cache") {
            options.cacheDir = value();
        } else if (arg == "--features") {
            std::string list = value();
            size_t start = 0;
            while (start <= list.size()) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                if (comma > start) options.features.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (arg == "--flag") {
            std::string kv = value();
            size_t eq = kv.find('=');
            options.flags[kv.substr(0, eq)] = eq == std::string::npos ? "1" : kv.substr(eq + 1);
        } else {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // Signals are read from a signalfd; block them before the service's thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int sigfd = signalfd(-1, &signals, SFD_CLOEXEC);

    standin::Service service(options);
    if (!service.start()) {
        std::fprintf(stderr, "korvel-standin: %s\n", service.lastError().c_str());
        return 1;
    }
    if (service.feature<standin::Cdn>("cdn") && !service.cdn().prepare()) {
        std::fprintf(stderr, "korvel-standin: live streams unavailable: %s\n", service.cdn().lastError().c_str());
    }
    if (service.flag("front.live") == "1" && !setUpFrontLive(service)) {
        service.stop();
        return 1;
    }
    std::printf("%s\n", service.portsJson().c_str());
    std::fflush(stdout);

    bool watchStdin = stdinCanEnd();
    for (;;) {
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {0, POLLIN, 0}};
        int n = poll(fds, watchStdin ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (watchStdin && fds[1].revents) {
            char buf[256];
            ssize_t got = read(0, buf, sizeof buf);
            if (got <= 0) break;
        }
    }
    service.stop();
    return 0;
}
