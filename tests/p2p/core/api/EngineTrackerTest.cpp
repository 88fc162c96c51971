// The engine and the vendor tracker: started against the stand-in tracker, the engine logs in
// and is listed as a source of the channel it plays, is listed again after the tracker forgot
// it, and is no longer listed once the channel closes.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "tests/p2p/core/api/LoopbackEngineFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/LiveCdn.h"
#include "tools/standin/VendorTracker.h"

namespace {

class NoEvents : public HaldorNetDelegate {
public:
    void callback(int32_t, int32_t, const std::optional<std::string>&) override {}
};

template <typename F>
bool waitFor(F done, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class EngineTracker : public enginetest::LoopbackEngineTest {
protected:
    void SetUp() override {
        StartStandin({"tracker"}, [this](CEngineSettings& s) {
            s.vendorTrackerHost = "127.0.0.1";
            s.vendorTrackerPort = uint16_t(standin_->port("tracker"));
            s.vendorTrackerHeartBeatMs = 300;
        });
        tracker_ = standin_->service().feature<standin::VendorTracker>("tracker");
        ASSERT_TRUE(tracker_);
    }

    std::shared_ptr<standin::VendorTracker> tracker_;
};

}  // namespace

TEST_F(EngineTracker, SharesItsOpenChannelAgainAfterTheTrackerForgetsItAndUnsharesOnClose) {
    ASSERT_EQ(0, HaldorNet::NXInitHaldorNet(std::make_shared<NoEvents>()));
    ASSERT_TRUE(waitFor([&] { return tracker_->loggedInCount() == 1; }));
    const std::string url = "http://live.example/app/room-9.flv?sign=x";
    std::string playUrl;
    ASSERT_EQ(0, HaldorNet::NXCreateChannel(url, playUrl));
    const HASH hash = ChannelHashOf(url);
    const std::string key(reinterpret_cast<const char*>(hash.data), 20);
    // Listed with the port its peers connect to.
    ASSERT_TRUE(waitFor([&] { return tracker_->sources(key).size() == 1; }));
    EXPECT_EQ(htons(g_listenPort.load()), tracker_->sources(key)[0].port);

    const int logins = tracker_->count(0x0301);
    tracker_->forgetAll();
    ASSERT_TRUE(tracker_->sources(key).empty());
    EXPECT_TRUE(waitFor([&] { return tracker_->sources(key).size() == 1; }));
    EXPECT_GT(tracker_->count(0x0301), logins);

    ASSERT_EQ(0, HaldorNet::NXCloseChannel());
    EXPECT_TRUE(waitFor([&] { return tracker_->sources(key).empty(); }));
}
