#pragma once
// The report loop of the swarm tools (korvel-engine, korvel-frontnode): one line a second until
// the time is up, stdin ends (when it is a pipe or socket) or SIGTERM/SIGINT comes. Header only,
// so that each tool links just its own engine.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace reportloop {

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
