// Shared by the core engine's throughput benches: the stand-in's live CDN, CPU time of the
// engine's own threads, and a plain reader of a channel's loopback URL.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tools/standin/LiveCdn.h"
#include "tools/standin/Standin.h"
#include "tools/standin/StatsSink.h"

namespace enginebench {

inline standin::Service& service() {
    static std::unique_ptr<standin::Service> instance = [] {
        standin::Service::Options options;
        options.features = {"livecdn", "stats"};
        auto s = std::make_unique<standin::Service>(options);
        if (!s->start()) std::abort();
        return s;
    }();
    return *instance;
}

inline std::shared_ptr<standin::LiveCdn> cdn() { return service().feature<standin::LiveCdn>("livecdn"); }

// The loopback engine settings with the stand-in's statistics sink taking the play records:
// refused, the sender would retry (a new connection every 15 ms) for the whole run.
template <class Settings>
Settings withStatistics(Settings s) {
    s.statisLogHost = "127.0.0.1";
    s.statisLogPort = static_cast<uint16_t>(service().feature<standin::StatsSink>("stats")->port());
    return s;
}

// The process's threads now.
inline std::set<int> threadIds() {
    std::set<int> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.insert(std::atoi(e->d_name));
        closedir(d);
    }
    return out;
}

// CPU seconds (user + system) of one thread of this process; 0 when it has ended.
inline double threadCpu(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');  // the name may hold spaces
    if (!p) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state(3) ... utime(14) stime(15).
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// CPU of the threads that were not there before the engine started (less the readers').
class EngineCpu {
public:
    void markBefore() { before_ = threadIds(); }
    void exclude(int tid) { excluded_.insert(tid); }
    double now() const {
        double sum = 0;
        for (int tid : threadIds())
            if (!before_.count(tid) && !excluded_.count(tid)) sum += threadCpu(tid);
        return sum;
    }

private:
    std::set<int> before_, excluded_;
};

// Reads a channel's loopback URL on its own thread and throws the bytes away.
class PlayReader {
public:
    explicit PlayReader(const std::string& playUrl) {
        unsigned port = 0;
        char path[256] = {};
        if (std::sscanf(playUrl.c_str(), "http://127.0.0.1:%u%255s", &port, path) != 2) return;
        thread_ = std::thread([this, port, p = std::string(path)] { run(uint16_t(port), p); });
    }
    ~PlayReader() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    uint64_t bytes() const { return bytes_.load(); }
    int tid() const { return tid_.load(); }
    bool started() const { return thread_.joinable(); }

private:
    void run(uint16_t port, const std::string& path) {
        tid_.store(int(gettid()));
        while (!stop_.load()) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            timeval tv{0, 200000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
                send(fd, req.data(), req.size(), MSG_NOSIGNAL);
                char buf[65536];
                while (!stop_.load()) {
                    ssize_t n = recv(fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        bytes_ += uint64_t(n);
                    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        break;
                    }
                }
            }
            close(fd);
            if (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // reconnect
        }
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytes_{0};
    std::atomic<int> tid_{0};
};

}  // namespace enginebench
