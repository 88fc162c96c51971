// A world for the HTTP agent and live CDN tests: the stand-in live CDN on loopback, an agent of
// the test's own, the settings a loopback CDN needs, and a pump that plays the message pool's
// part (takes agent records and hands them to the live CDN side, or keeps them for the test).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/live/MsgLiveHandle.h"
#include "p2p/core/base/SHA1.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/LiveCdn.h"

namespace agenttest {

struct Event {
    int32_t id;
    int32_t result;
    std::string text;
};

class RecordingEvents : public IChannelEvents {
public:
    void Push(int32_t id, int32_t result, const char* text) override {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back({id, result, text ? text : ""});
    }
    std::vector<Event> all() {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<Event> events;
};

class DroppingStatis : public IChannelStatis {
public:
    bool AddOneImmediateLog(ImmediateLogItem*) override { return false; }
};

// One copied agent record, its buffer owned here.
struct Msg {
    Msg() = default;
    explicit Msg(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    Msg(Msg&& other) noexcept : bytes(std::move(other.bytes)) { other.bytes.clear(); }
    Msg& operator=(Msg&& other) noexcept {
        if (this != &other) {
            free();
            bytes = std::move(other.bytes);
            other.bytes.clear();
        }
        return *this;
    }
    ~Msg() { free(); }
    std::vector<uint8_t> bytes;
    uint8_t id() const { return bytes.size() > 4 ? bytes[4] : 0; }
    uint8_t result() const { return bytes.size() > 5 ? bytes[5] : 0xFF; }
    AgentRangeMsg range() const {
        AgentRangeMsg m{};
        AgentReadMsg(bytes.data(), bytes.size(), m);
        return m;
    }
    std::string body() const {
        AgentRangeMsg m = range();
        return m.buffer ? std::string(reinterpret_cast<const char*>(m.buffer), size_t(m.received)) : std::string();
    }
    void free() {
        AgentFreeBuffer(AgentMsgBuffer(bytes.data(), bytes.size()));
        bytes.clear();
    }
};

inline HASH hashOf(const std::string& text) {
    HASH h;
    CSHA1::HashBuffer(text.data(), text.size(), h.data);
    return h;
}

class World : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CEngineSettings::Get();
        CEngineSettings s = saved_;
        s.agentAllowPrivateTargets = true;
        s.liveFirstChannelRestart = false;
        s.liveCdnHost = "127.0.0.1";
        CEngineSettings::Set(s);
        standin::Service::Options options;
        options.features = {"livecdn"};
        options.flags["livecdn.window"] = "fixed";  // the tests name pieces of a window that stays put
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        cdn_ = standin_->service().feature<standin::LiveCdn>("livecdn");
        ASSERT_TRUE(cdn_ && cdn_->ok()) << (cdn_ ? cdn_->error() : "no feature");
        ChannelLinks::SetEvents(&events_);
        ChannelLinks::SetStatis(&statis_);
        agent_ = std::make_unique<CHttpAgent>();
        ASSERT_EQ(agent_->Start(), 0);
    }

    void TearDown() override {
        if (agent_) agent_->Stop();
        kept_.clear();
        agent_.reset();
        standin_.reset();
        ChannelLinks::SetEvents(nullptr);
        ChannelLinks::SetStatis(nullptr);
        CEngineSettings::Set(saved_);
    }

    void setSettings(const std::function<void(CEngineSettings&)>& change) {
        CEngineSettings s = CEngineSettings::Get();
        change(s);
        CEngineSettings::Set(s);
    }

    std::string host(int port) const { return "127.0.0.1:" + std::to_string(port); }
    std::string cdnUrl(int port, const std::string& b64 = "c3RyZWFt") const {
        return "http://" + host(port) + "/live/hash/" + b64 + "?enc=base64";
    }

    // Takes every queued record; hands the live ones to `live` when given, keeps the others
    // (all of them without `live`).
    void drain(CMsgLiveHandle* live) {
        std::vector<uint8_t> buffer(102400);
        for (;;) {
            int32_t length = int32_t(buffer.size());
            if (!agent_->GetMsg(buffer.data(), &length)) return;
            Msg m(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length));
            {
                std::lock_guard<std::mutex> guard(mutex_);
                log_.push_back(m.id());
            }
            if (live && live->OnAgentMsg(m.bytes.data(), length)) {
                m.bytes.clear();  // the handler freed the buffer
                continue;
            }
            kept_.push_back(std::move(m));
        }
    }

    // Pumps until `done` holds or the deadline passes. With `timer`, asks for the channel's next
    // CDN request every 100 ms while nothing is under way, as the channel timer and the pool do.
    bool pump(const std::function<bool()>& done, int ms = 5000, CMsgLiveHandle* live = nullptr,
              const HASH* timer = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        auto nextTimer = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            drain(live);
            if (done()) return true;
            if (live && timer && std::chrono::steady_clock::now() >= nextTimer) {
                live->HttpDownNextPiece(*timer, 8, true);
                nextTimer = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        drain(live);
        return done();
    }

    // Waits for the next kept record.
    bool nextMsg(Msg& out, int ms = 5000) {
        bool got = pump([&] { return !kept_.empty(); }, ms);
        if (!got) return false;
        out = std::move(kept_.front());
        kept_.erase(kept_.begin());
        return true;
    }

    size_t keptCount() { return kept_.size(); }

    CEngineSettings saved_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::LiveCdn> cdn_;
    std::unique_ptr<CHttpAgent> agent_;
    RecordingEvents events_;
    DroppingStatis statis_;
    std::vector<Msg> kept_;
    std::vector<uint8_t> log_;
    std::mutex mutex_;
};

}  // namespace agenttest
