#include "tests/support/JsonLineProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include <json/reader.h>

#include "tests/support/StandinFixture.h"

extern char** environ;

namespace testsupport {

namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool JsonLineProcess::start(const std::string& executable, const std::vector<std::string>& args,
                            const char* logFolderEnv) {
    std::string exe = executable.find('/') == std::string::npos ? binaryDir() + "/" + executable : executable;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    static std::atomic<int> serial{0};
    const char* logDir = logFolderEnv ? std::getenv(logFolderEnv) : nullptr;
    std::string logPath = logDir ? std::string(logDir) + "/" + std::to_string(++serial) + ".log" : "/dev/null";
    int err = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
    int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err >= 0) ::close(err);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        finish();
        return false;
    }
    reader_ = std::thread([this] { read(); });
    return true;
}

void JsonLineProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    reap(5000);
    finish();
}

void JsonLineProcess::stop(int graceMs) {
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
    if (pid_ > 0 && !reap(graceMs)) {
        ::kill(pid_, SIGKILL);
        reap(5000);
    }
    finish();
}

bool JsonLineProcess::waitExit(int timeoutMs) { return reap(timeoutMs); }

std::vector<Json::Value> JsonLineProcess::lines() const {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}

bool JsonLineProcess::reap(int timeoutMs) {
    int64_t deadline = steadyMs() + timeoutMs;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        if (steadyMs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void JsonLineProcess::finish() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (reader_.joinable()) reader_.join();
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
}

void JsonLineProcess::read() {
    std::string buffer;
    char chunk[4096];
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (;;) {
        ssize_t n = ::read(stdout_, chunk, sizeof chunk);
        if (n <= 0) return;
        buffer.append(chunk, size_t(n));
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            Json::Value v;
            if (!reader->parse(line.data(), line.data() + line.size(), &v, nullptr) || !v.isObject()) continue;
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(std::move(v));
        }
    }
}

}  // namespace testsupport
