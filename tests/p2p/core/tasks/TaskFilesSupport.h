// A temporary data folder installed as the task side's for one test, and file helpers for the
// per-task file objects' tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "p2p/core/tasks/TaskLinks.h"
#include "support/TempDir.h"

namespace taskfiles {

class DataFolder {
public:
    // The files alone, without an engine: a probe an engine test left (its engine stopped)
    // would stop every seed build.
    DataFolder() : previous_(TaskLinks::DataFolder()) {
        TaskLinks::SetDataFolder(dir_.path() + "/");
        TaskLinks::SetRunningProbe(nullptr);
    }
    ~DataFolder() { TaskLinks::SetDataFolder(previous_); }
    std::string operator()(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string root() const { return dir_.path() + "/"; }

private:
    testsupport::TempDir dir_{false};
    std::string previous_;
};

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Deterministic bytes.
inline std::string Bytes(size_t n, uint32_t seed = 3) {
    std::string out(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return out;
}

}  // namespace taskfiles
