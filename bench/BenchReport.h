// Shared by every bench: the machine's load average, printed beside each bench's last line, since
// a figure taken on a loaded machine means little without it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchreport {

// "load 1.23 (start 0.80)": the one-minute load average now and when the process began.
class Load {
public:
    Load() : start_(now()) {}
    static double now() {
        double avg[3] = {};
        return getloadavg(avg, 3) >= 1 ? avg[0] : -1;
    }
    std::string text() const {
        char buf[64];
        std::snprintf(buf, sizeof buf, "load %.2f (start %.2f)", now(), start_);
        return buf;
    }

private:
    double start_;
};

// One per bench program; constructed before the benches run.
inline Load& load() {
    static Load instance;
    return instance;
}

// The figure line a bench body leaves for main to print after the benchmark table.
inline std::string& lastLine() {
    static std::string line;
    return line;
}
inline void printLast() {
    if (!lastLine().empty()) std::printf("%s; %s\n", lastLine().c_str(), load().text().c_str());
}

}  // namespace benchreport
