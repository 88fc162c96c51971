// The whole engine started through its API object against the stand-in on loopback (URL
// tracker, plain files, on-demand HLS), with the task rows in the engine's own SQLite file and
// the per-task files the engine installs itself. The engine can be stopped and started again
// on the same folders, as an app restart does.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "tests/support/LanSearchPort.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/UrlTracker.h"

namespace enginetest {

inline std::string Sha1Hex(const std::string& text) {
    HASH h;
    CSHA1::HashBuffer(text.data(), text.size(), h.data);
    return HashToHex(h);
}

inline HASH HashOfText(const std::string& hex) {
    HASH h;
    HexToHash(hex.c_str(), h);
    return h;
}

// Polls `done` every 20 ms until it holds or the deadline passes; its last answer.
inline bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

class TaskEngine : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CEngineSettings::Get();
        standin::Service::Options options;
        options.features = {"urltracker", "files", "hls"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        tracker_ = standin_->service().feature<standin::UrlTracker>("urltracker");
        ASSERT_TRUE(tracker_);
        CEngineSettings s = saved_;
        s.urlTrackerPort = uint16_t(tracker_->port());
        s.cloudCfgPort = 9;
        s.statisLogPort = 9;
        s.statisPort = 9;
        s.liveCdnDnsPort = 9;
        s.liveRedirectHost = "127.0.0.1:9";
        s.peerListenIp = inet_addr("127.0.0.1");
        s.lanSearchPort = testsupport::FreeLanSearchPort();
        CEngineSettings::Set(s);
        config_ = home_.path() + "/config/";
        cache_ = home_.path() + "/cache/";
        ASSERT_NO_FATAL_FAILURE(StartEngine());
    }
    void TearDown() override {
        StopEngine();
        standin_.reset();
        CEngineSettings::Set(saved_);
    }
    void StartEngine() {
        NxNetInitPara para;
        para.configFolder = config_.c_str();
        para.cacheFolder = cache_.c_str();
        para.spaceLimitMB = spaceLimitMB_;
        ASSERT_EQ(0, InitNxNet(&para, &net_));
        ASSERT_TRUE(net_);
    }
    void StopEngine() {
        if (!net_) return;
        net_->EnableP2pDownload(true);
        net_->SetUploadStatus(true);
        FreeNxNet(net_);
        net_ = nullptr;
    }
    std::vector<TaskCfgRecord> Rows() {
        std::vector<TaskCfgRecord> rows;
        EXPECT_EQ(0, CDbTaskConfig::Instance()->GetAllTask(rows));
        return rows;
    }
    // The row of a task (hash zero when there is none).
    TaskCfgRecord Row(const std::string& hex) {
        for (const auto& r : Rows())
            if (HashToHex(r.hash) == hex) return r;
        return TaskCfgRecord();
    }
    bool HasRow(const std::string& hex) { return HashToHex(Row(hex).hash) == hex; }
    std::string Create(const std::string& url, const std::string& key, int expect = 0) {
        char out[41] = {};
        EXPECT_EQ(expect, net_->CreateTask(url.c_str(), key.c_str(), nullptr, out));
        return std::string(out);
    }
    // A URL on the engine's loopback server.
    static std::string LoopbackUrl(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(g_httpPort.load()) + path;
    }

    testsupport::TempDir home_;
    CEngineSettings saved_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::UrlTracker> tracker_;
    std::string config_, cache_;
    uint32_t spaceLimitMB_ = 1024;
    CNxNet* net_ = nullptr;
};

}  // namespace enginetest
