#pragma once
// Shared pieces of the player tests: a stand-in service with the CDN, a recorder of a
// player's notifications, and main-loop waits with deadlines.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"
#include "tools/standin/Standin.h"

namespace media::test {

struct Seen {
    std::string name;
    Json::Value info;
};

// Records the four notifications of one player, in order.
class Recorder {
public:
    explicit Recorder(const Player* player) : player_(player) {
        for (const char* name : {kPlayerLoadStateDidChangeNotification, kPlayerPlaybackDidFinishNotification,
                                 kPlayerIsPreparedToPlayDidChangeNotification, kPlayerPlaybackStateDidChangeNotification}) {
            base::NotificationCenter::defaultCenter().addObserver(
                name,
                [this](const base::Notification& n) {
                    auto* object = std::any_cast<Player*>(&n.object);
                    if (object && *object == player_) seen.push_back({n.name, n.userInfo});
                },
                this);
        }
    }
    ~Recorder() { base::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& s : seen) n += s.name == name;
        return n;
    }
    // Index of the first notification named name (with the predicate) at or after from; -1 none.
    int find(const std::string& name, const std::function<bool(const Json::Value&)>& match = nullptr, int from = 0) const {
        for (int i = from; i < static_cast<int>(seen.size()); ++i) {
            if (seen[i].name == name && (!match || match(seen[i].info))) return i;
        }
        return -1;
    }
    int findLoadState(unsigned bits, int from = 0) const {
        return find(kPlayerLoadStateDidChangeNotification,
                    [bits](const Json::Value& info) { return (info[kPlayerLoadStateUserInfoKey].asUInt() & bits) == bits; },
                    from);
    }
    const Json::Value* finish() const {
        int i = find(kPlayerPlaybackDidFinishNotification);
        return i < 0 ? nullptr : &seen[i].info;
    }

    std::vector<Seen> seen;

private:
    const Player* player_;
};

inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    return base::RunLoop::main().runUntil(done, timeoutMs);
}

// A fresh main loop and a running stand-in service per test.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::RunLoop::resetMain();
        standin::Service::Options options;
        options.features = features();
        service_ = std::make_unique<standin::Service>(options);
        ASSERT_TRUE(service_->start()) << service_->lastError();
    }
    void TearDown() override {
        service_.reset();
        base::RunLoop::main().runUntilIdle();
    }
    virtual std::vector<std::string> features() const { return {"cdn"}; }

    standin::Service& service() { return *service_; }

    std::unique_ptr<standin::Service> service_;
};

// A loopback port that nothing listens on.
int closedLoopbackPort();

}  // namespace media::test
