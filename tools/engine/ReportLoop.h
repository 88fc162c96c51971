#pragma once
// What the swarm tools (korvel-engine, korvel-frontnode) share: their flags, the JSON report line
// and the report loop (one line a second until the time is up, stdin ends when it is a pipe or
// socket, or SIGTERM/SIGINT comes). Header only, so that each tool links just its own engine.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace reportloop {

// The command line, one flag at a time; a flag without its value prints the usage and exits 2.
class Args {
public:
    Args(int argc, char** argv, void (*usage)()) : argc_(argc), argv_(argv), usage_(usage) {}
    bool Next(std::string& flag) {
        if (++i_ >= argc_) return false;
        flag = argv_[i_];
        return true;
    }
    std::string Value() {
        if (i_ + 1 >= argc_) {
            usage_();
            std::exit(2);
        }
        return argv_[++i_];
    }
    int Int() { return std::atoi(Value().c_str()); }
    double Number() { return std::atof(Value().c_str()); }

private:
    int argc_;
    char** argv_;
    void (*usage_)();
    int i_ = 0;
};

inline bool BadPort(int port) { return port < 0 || port > 65535; }

// A dotted IPv4 literal (no names: the tools talk to addresses a test gave them), network order.
inline bool ParseIpv4(const std::string& text, uint32_t& out) {
    in_addr a{};
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    out = a.s_addr;
    return true;
}
inline bool IsIpv4(const std::string& text) {
    uint32_t ignored;
    return ParseIpv4(text, ignored);
}

// "IP:PORT" with an IPv4 literal and a port of 1..65535.
inline bool IsIpv4Port(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size() || text.size() - colon > 6) return false;
    const std::string digits = text.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const int port = std::atoi(digits.c_str());
    return port > 0 && port <= 65535 && IsIpv4(text.substr(0, colon));
}

// "http://IP:PORT/..." with an IPv4 literal host.
inline bool IsIpv4HttpUrl(const std::string& url) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    const size_t slash = url.find('/', scheme.size());
    return IsIpv4Port(url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size()));
}

// One JSON report line, field by field, written to stdout with a flush.
class Line {
public:
    Line& Num(const char* key, double value, int decimals = 1) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return Raw(key, text);
    }
    Line& Int(const char* key, long long value) { return Raw(key, std::to_string(value)); }
    Line& Count(const char* key, unsigned long long value) { return Raw(key, std::to_string(value)); }
    Line& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
    Line& Text(const char* key, const std::string& value) { return Raw(key, "\"" + value + "\""); }
    void Print() {
        std::printf("{%s}\n", body_.c_str());
        std::fflush(stdout);
    }

private:
    Line& Raw(const char* key, const std::string& value) {
        if (!body_.empty()) body_ += ',';
        body_ += '"';
        body_ += key;
        body_ += "\":";
        body_ += value;
        return *this;
    }
    std::string body_;
};

inline double MonotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Blocks SIGTERM and SIGINT for the process (call before any thread starts) and gives a
// descriptor that becomes readable when one arrives.
inline int BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

inline bool StdinCanEnd() {
    struct stat st {};
    if (fstat(0, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Calls report(seconds since the start) once a second; returns when `seconds` have passed (0:
// never), stdin ended or a stop signal came on `sigfd`.
template <typename Report>
void Run(int sigfd, double seconds, Report&& report) {
    const bool watchStdin = StdinCanEnd();
    const double start = MonotonicNow();
    double nextLine = start + 1.0;
    for (;;) {
        const double now = MonotonicNow();
        if (now >= nextLine) {
            report(now - start);
            nextLine += 1.0;
        }
        if (seconds > 0 && now - start >= seconds) return;
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {0, POLLIN, 0}};
        const int ms = std::max(1, int((nextLine - MonotonicNow()) * 1000));
        const int n = poll(fds, watchStdin ? 2 : 1, ms);
        if (n < 0 && errno != EINTR) return;
        if (n > 0 && fds[0].revents) return;
        if (n > 0 && watchStdin && fds[1].revents) {
            char b[256];
            if (read(0, b, sizeof b) <= 0) return;
        }
    }
}

}  // namespace reportloop
