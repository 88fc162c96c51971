// korvel-standin: runs the stand-in service on 127.0.0.1 (or --bind IP), prints its ports as
// one JSON line on stdout and serves until SIGTERM/SIGINT, or until stdin (a pipe or terminal) ends.
//
//   korvel-standin [--port N] [--bind IP] [--stun-plain --stun-alt-ip IP2]
//                  [--gateway-nft-table T --gateway-wan-ip IP] [--fixtures DIR] [--cache DIR]
//                  [--features a,b] [--flag name=value]...
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/standin/Cdn.h"
#include "tools/standin/Standin.h"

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
                 "features:");
    for (auto& name : standin::registeredFeatures()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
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
