// A program of this build (korvel-engine, korvel-frontnode) as a child process that prints one
// JSON object a line on stdout; the lines are parsed on a thread of their own. The child's
// stderr goes to <folder>/<n>.log when the environment variable named at start gives a folder,
// else nowhere. Its stdin is a pipe: the child ends when that closes.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

namespace testsupport {

class JsonLineProcess {
public:
    JsonLineProcess() = default;
    ~JsonLineProcess() { stop(); }
    JsonLineProcess(const JsonLineProcess&) = delete;
    JsonLineProcess& operator=(const JsonLineProcess&) = delete;

    // `executable` is looked up in binaryDir() unless it holds a '/'.
    bool start(const std::string& executable, const std::vector<std::string>& args, const char* logFolderEnv);
    // SIGKILL: the child vanishes without a goodbye.
    void kill();
    // Ends the child the friendly way (stdin closes) and waits; SIGKILL after graceMs.
    void stop(int graceMs = 15000);
    // Waits for the child to end by itself; false after the time-out.
    bool waitExit(int timeoutMs);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::vector<Json::Value> lines() const;

private:
    bool reap(int timeoutMs);
    void finish();
    void read();

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::vector<Json::Value> lines_;
};

}  // namespace testsupport
