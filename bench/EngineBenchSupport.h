// Shared by the core engine's throughput benches: the stand-in's live CDN, CPU time of the
// engine's own threads (to the nanosecond), and a plain reader of a channel's loopback URL.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
// refused, the sender would keep retrying (backed off) for the whole run.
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

// CPU seconds (user + system) of one thread of this process, from the kernel's run-time count in
// nanoseconds (/proc's utime and stime move in clock ticks of 10 ms, too coarse for a span of a
// few seconds); -1 when the thread has ended.
inline double threadCpu(int tid) {
    // The per-thread CPU clock of a thread id: (~tid << 3) | per-thread | scheduler time.
    const clockid_t clock = clockid_t((~unsigned(tid)) << 3) | 6;
    timespec ts{};
    if (clock_gettime(clock, &ts) == 0) return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    unsigned long long ns = 0;
    const bool ok = std::fscanf(f, "%llu", &ns) == 1;
    std::fclose(f);
    return ok ? double(ns) / 1e9 : -1;
}

// Times a thread of this process was put on a CPU (the third figure of its schedstat): each wake-up
// of a sleeping thread counts one, and so does each return after being preempted. -1 when the
// thread has ended.
inline long long threadRuns(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    unsigned long long ns = 0, waited = 0, runs = 0;
    const bool ok = std::fscanf(f, "%llu %llu %llu", &ns, &waited, &runs) == 3;
    std::fclose(f);
    return ok ? (long long)runs : -1;
}

// CPU of the threads that were not there before the engine started (less the readers'). The
// engine's threads are sampled at each call, so one that ends between two calls keeps what it was
// last seen to have used; sample often (once a second) over a span.
class EngineCpu {
public:
    void markBefore() { before_ = threadIds(); }
    void exclude(int tid) { excluded_.insert(tid); }
    // Seconds the engine's threads have used since markBefore (threads met so far).
    double now() {
        for (int tid : threadIds()) {
            if (before_.count(tid) || excluded_.count(tid)) continue;
            const double used = threadCpu(tid);
            if (used >= 0) seen_[tid] = used;
            const long long runs = threadRuns(tid);
            if (runs >= 0) runs_[tid] = runs;
        }
        double sum = 0;
        for (const auto& [tid, used] : seen_) sum += used;
        return sum;
    }
    size_t threads() const { return seen_.size(); }
    // Times the engine's threads were put on a CPU, as of the last now().
    long long runs() const {
        long long sum = 0;
        for (const auto& [tid, n] : runs_) sum += n;
        return sum;
    }

private:
    std::set<int> before_, excluded_;
    std::map<int, double> seen_;
    std::map<int, long long> runs_;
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
