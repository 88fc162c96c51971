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

// One program of this build as a child, its report lines read as samples: `Parse` turns a line
// into a Sample. The swarm supports name their program, its log-folder variable and the grace
// their stop gives it.
template <typename Sample, Sample (*Parse)(const Json::Value&)>
class JsonSampleNode {
public:
    JsonSampleNode(const char* executable, const char* logFolderEnv, int stopGraceMs)
        : executable_(executable), logFolderEnv_(logFolderEnv), stopGraceMs_(stopGraceMs) {}

    bool start(const std::vector<std::string>& args) { return process_.start(executable_, args, logFolderEnv_); }
    // The program started through another one (e.g. a command that enters a network namespace):
    // `args` name program() by its path among the launcher's own.
    bool startThrough(const std::string& launcher, const std::vector<std::string>& args) {
        return process_.start(launcher, args, logFolderEnv_);
    }
    const char* program() const { return executable_; }
    // SIGKILL: the child vanishes without a goodbye.
    void kill() { process_.kill(); }
    // Ends the child the friendly way (stdin closes) and waits for it.
    void stop() { process_.stop(stopGraceMs_); }
    // Waits for the child to end by itself; false after the time-out.
    bool waitExit(int timeoutMs) { return process_.waitExit(timeoutMs); }
    bool running() const { return process_.running(); }
    pid_t pid() const { return process_.pid(); }
    std::vector<Sample> samples() const {
        std::vector<Sample> out;
        for (const Json::Value& v : process_.lines()) out.push_back(Parse(v));
        return out;
    }
    Sample last() const {
        std::vector<Json::Value> lines = process_.lines();
        return lines.empty() ? Sample{} : Parse(lines.back());
    }

private:
    const char* executable_;
    const char* logFolderEnv_;
    int stopGraceMs_;
    JsonLineProcess process_;
};

}  // namespace testsupport
