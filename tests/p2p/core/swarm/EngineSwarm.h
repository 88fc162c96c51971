#pragma once
// A swarm of core engines on loopback: the stand-in's live CDN (advancing window) and vendor
// tracker in this process, and korvel-engine processes (one engine each, since the engine is a
// process-wide singleton) that read their channel's loopback URL as players and report once a
// second. Used by the swarm test and the swarm benchmark.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "support/StandinFixture.h"
#include "support/TempDir.h"
#include "tools/standin/LiveCdn.h"
#include "tools/standin/VendorTracker.h"

extern char** environ;

namespace coreswarm {

inline int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    int64_t deadline = steadyMs() + timeoutMs;
    while (!done()) {
        if (steadyMs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One line of korvel-engine's report.
struct Sample {
    double t = 0;
    double played = 0, cdn = 0, peers = 0, pos = 0;
    int conn = 0, stalls = 0;
    bool ready = false;
};

inline std::string describe(const Sample& s) {
    char text[200];
    std::snprintf(text, sizeof text, "t=%.0f played=%.0f cdn=%.0f peers=%.0f conn=%d stalls=%d pos=%.1f", s.t,
                  s.played, s.cdn, s.peers, s.conn, s.stalls, s.pos);
    return text;
}

// korvel-engine as a child process; its lines are read on a thread of their own.
class EngineNode {
public:
    EngineNode() = default;
    ~EngineNode() { stop(); }
    EngineNode(const EngineNode&) = delete;
    EngineNode& operator=(const EngineNode&) = delete;

    bool start(const std::vector<std::string>& args) {
        std::string exe = testsupport::binaryDir() + "/korvel-engine";
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> all = {exe};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The engines' own messages go to KORVEL_ENGINE_LOG/<n>.log when that folder is given.
        static std::atomic<int> serial{0};
        const char* logDir = std::getenv("KORVEL_ENGINE_LOG");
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
            return false;
        }
        reader_ = std::thread([this] { read(); });
        return true;
    }
    // SIGKILL: the engine vanishes without a goodbye.
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        reap(5000);
        finish();
    }
    // Ends the engine the friendly way (stdin closes) and waits for it.
    void stop() {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
        if (pid_ > 0 && !reap(15000)) {
            ::kill(pid_, SIGKILL);
            reap(5000);
        }
        finish();
    }
    bool waitExit(int timeoutMs) { return reap(timeoutMs); }
    bool running() const { return pid_ > 0; }
    std::vector<Sample> samples() const {
        std::lock_guard<std::mutex> g(lock_);
        return samples_;
    }
    Sample last() const {
        std::lock_guard<std::mutex> g(lock_);
        return samples_.empty() ? Sample{} : samples_.back();
    }

private:
    void finish() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        if (reader_.joinable()) reader_.join();
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
    }
    bool reap(int timeoutMs) {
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
    void read() {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, size_t(n));
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                Json::Value v;
                Json::CharReaderBuilder b;
                std::unique_ptr<Json::CharReader> r(b.newCharReader());
                if (!r->parse(line.data(), line.data() + line.size(), &v, nullptr) || !v.isObject()) continue;
                Sample s;
                s.t = v["t"].asDouble();
                s.played = v["played"].asDouble();
                s.cdn = v["cdn"].asDouble();
                s.peers = v["peers"].asDouble();
                s.pos = v["pos"].asDouble();
                s.conn = v["conn"].asInt();
                s.stalls = v["stalls"].asInt();
                s.ready = v["ready"].asBool();
                std::lock_guard<std::mutex> g(lock_);
                samples_.push_back(s);
            }
        }
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::vector<Sample> samples_;
};

class SwarmWorld {
public:
    static constexpr const char* kStreamUrl = "http://live.korvel.test/app/swarm.flv";

    SwarmWorld() : standin(options()) {
        cdn = standin.service().feature<standin::LiveCdn>("livecdn");
        tracker = standin.service().feature<standin::VendorTracker>("tracker");
    }
    bool ok() const { return cdn && cdn->ok() && tracker && cdn->live(); }

    static standin::Service::Options options() {
        standin::Service::Options o;
        o.features = {"livecdn", "tracker"};
        return o;
    }

    // Arguments for engine `name`: its own documents folder and, when asked, its dump.
    std::vector<std::string> nodeArgs(const std::string& name, bool dump, double seconds = 0) {
        std::string folder = home.path() + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        std::vector<std::string> a = {"--home",         folder,
                                      "--url",          kStreamUrl,
                                      "--redirect-port", std::to_string(cdn->port()),
                                      "--tracker-port", std::to_string(tracker->port())};
        if (dump) a.insert(a.end(), {"--dump", dumpPath(name)});
        if (seconds > 0) a.insert(a.end(), {"--seconds", std::to_string(seconds)});
        return a;
    }
    std::string dumpPath(const std::string& name) const { return home.path() + "/" + name + ".flv"; }
    std::string dump(const std::string& name) const {
        std::ifstream in(dumpPath(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Whether a player's bytes are the CDN's stream: its header, then the pieces from one
    // place on (the first piece from the key frame the engine started at), nothing missing or
    // changed. "" when they are, else what differs.
    std::string differenceFromStream(const std::string& body) const {
        const std::string& header = cdn->header();
        if (body.size() < header.size() + 64) return "only " + std::to_string(body.size()) + " bytes";
        if (body.compare(0, header.size(), header) != 0) return "the stream header differs";
        const std::string probe = body.substr(header.size(), 64);
        int32_t start = 0, max = 0;
        int64_t tt = 0;
        cdn->window(start, max, tt);
        for (int64_t k = max; k >= int64_t(start) - 3200 && k >= 0; --k) {
            std::string p = cdn->piece(k);
            size_t at = p.find(probe);
            if (at == std::string::npos) continue;
            size_t pos = header.size();
            std::string expect = p.substr(at);
            for (int64_t i = k;; ++i) {
                size_t n = std::min(expect.size(), body.size() - pos);
                if (body.compare(pos, n, expect, 0, n) != 0)
                    return "piece " + std::to_string(i) + " differs (" + std::to_string(i - k) + " pieces in)";
                pos += n;
                if (pos >= body.size()) return "";
                expect = cdn->piece(i + 1);
            }
        }
        return "the first bytes after the header are in no piece of the window";
    }

    testsupport::TempDir home;
    testsupport::StandinFixture standin;
    std::shared_ptr<standin::LiveCdn> cdn;
    std::shared_ptr<standin::VendorTracker> tracker;
};

}  // namespace coreswarm
