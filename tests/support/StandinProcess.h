// Runs the korvel-standin executable as a child process and reads its port line; for tests
// of the executable itself. The child ends when this object goes (its stdin closes).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class StandinProcess {
public:
    StandinProcess() = default;
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Starts `executable` (default: $KORVEL_BINARY_DIR/korvel-standin) with args and waits up
    // to timeoutMs for the port line. False with error() when it fails.
    bool start(const std::vector<std::string>& args = {}, const std::string& executable = "", int timeoutMs = 30000);
    // Closes stdin and waits; SIGTERM/SIGKILL after a grace period. Returns the exit status.
    int stop(int graceMs = 5000);
    bool terminate(int graceMs = 5000);  // SIGTERM and wait; true when it exited by itself

    pid_t pid() const { return pid_; }
    int port(const std::string& name) const;
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port("http")) + "/"; }
    const std::string& portLine() const { return line_; }
    const std::string& error() const { return error_; }

private:
    int waitExit(int timeoutMs);

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int status_ = -1;
    std::string line_;
    std::string error_;
    std::map<std::string, int> ports_;
};

}  // namespace testsupport
