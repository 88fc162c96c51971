/*
 * Spawns a child with stdin and stdout on pipes, reads its first output line as a JSON object of
 * ports, and ends it by ever harsher steps. A start() that fails after the spawn leaves the child
 * and the pipes to stop(), which the destructor runs too. waitExit() alone reaps the child, so a
 * pid_ above zero means one not yet reaped.
 */
#include "tests/support/StandinProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <json/reader.h>

#include "tests/support/StandinFixture.h"

extern char** environ;

namespace testsupport {

namespace {
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

StandinProcess::~StandinProcess() { stop(); }

bool StandinProcess::start(const std::vector<std::string>& args, const std::string& executable, int timeoutMs) {
    std::string exe = executable.empty() ? binaryDir() + "/korvel-standin" : executable;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must stay unchanged until the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on 0 and 1 only, so the child does not inherit the parent's pipe
    // ends; holding its own stdin's write end, it would never see end of file.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy open, read() would not report end of file when the child dies early.
    close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        error_ = "cannot run " + exe;
        return false;
    }
    int64_t deadline = nowMs() + timeoutMs;
    while (line_.find('\n') == std::string::npos) {
        int left = int(deadline - nowMs());
        if (left <= 0) {
            error_ = "no port line in time";
            return false;
        }
        pollfd p{stdoutFd_, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, left) <= 0) continue;
        char buf[512];
        ssize_t got = read(stdoutFd_, buf, sizeof buf);
        if (got <= 0) {
            error_ = "korvel-standin exited before printing its ports";
            return false;
        }
        line_.append(buf, size_t(got));
    }
    line_.resize(line_.find('\n'));
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(line_.data(), line_.data() + line_.size(), &value, nullptr) || !value.isObject()) {
        error_ = "bad port line: " + line_;
        return false;
    }
    for (auto& name : value.getMemberNames())
        if (value[name].isInt()) ports_[name] = value[name].asInt();
    return true;
}

int StandinProcess::port(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
}

// Returns the exit status, or -1 at the time-out with pid_ kept, so the caller can signal and wait
// again. Death by signal gives 128 plus its number: SIGKILL (9) gives 137.
int StandinProcess::waitExit(int timeoutMs) {
    int64_t deadline = nowMs() + timeoutMs;
    while (pid_ > 0) {
        int status = 0;
        pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (nowMs() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool StandinProcess::terminate(int graceMs) {
    if (pid_ <= 0) return true;
    kill(pid_, SIGTERM);
    return waitExit(graceMs) >= 0;
}

// Each of the three waits may take the full graceMs. A second call finds nothing left to close or
// reap and returns the stored status.
int StandinProcess::stop(int graceMs) {
    if (stdinFd_ >= 0) {
        close(stdinFd_);
        stdinFd_ = -1;
    }
    if (pid_ > 0 && waitExit(graceMs) < 0) {
        kill(pid_, SIGTERM);
        if (waitExit(graceMs) < 0) {
            kill(pid_, SIGKILL);
            waitExit(graceMs);
        }
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
        stdoutFd_ = -1;
    }
    return status_;
}

}  // namespace testsupport
