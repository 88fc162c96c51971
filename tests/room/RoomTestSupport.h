/*
 * Gives room tests a world they can script: a fake play environment answers what the play code
 * asks about sign-in, phone, barrage and network, and the fixture installs it and resets the
 * shared tools around each test. Those tools outlive a test, so whatever a test may change in them
 * has to be put back in TearDown(). The static helpers build stream configurations and wrap them
 * in room documents, encoded the way KXRoomInfo expects.
 */
#pragma once
// One world per room test: a temporary documents folder, a main loop on a manual clock, fresh
// settings, the route tool's state cleared and a scripted play environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <json/value.h>

#include "app/net/KXNetWorkManager.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "room/KXCdnTool.h"
#include "room/KXKeyProvider.h"
#include "room/KXPlayEnvironment.h"
#include "room/KXRoomInfo.h"
#include "room/KXVideoAccessTool.h"
#include "tests/support/TempDir.h"

// The getters read the fields when called, so a test can change a condition halfway through. By
// default the viewer is signed out and on Wi-Fi.
struct FakeEnvironment : KXPlayEnvironment {
    bool login = false;
    std::string mobile;
    bool barrage = true;
    bool wifi = true;
    bool staleComment = false;
    bool staleGift = false;
    Json::Value hls;

    bool isLogin() const override { return login; }
    std::string bindMobile() const override { return mobile; }
    bool barrageOpen() const override { return barrage; }
    bool isWifi() const override { return wifi; }
    bool lastData(bool comment) const override { return comment ? staleComment : staleGift; }
    // Any object replaces the default, even an empty one; the initial null value does not.
    Json::Value hostHlsConfig() const override { return hls.isObject() ? hls : defaultHostHlsConfig(); }

    // Signed in with a bound phone, barrage on, no stale records: user class 2.
    void signIn() {
        login = true;
        mobile = "13800000000";
    }
};

class RoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before KXAppConfig::reload(), or an address left in the process environment
        // could be picked up.
        unsetenv("KORVEL_API_BASE");
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1'000'000));
        KXAppConfig::reload();
        KXCdnTool::sharedKXCdnTool().reset();
        env_ = std::make_shared<FakeEnvironment>();
        KXPlayEnvironment::setCurrent(env_);
    }
    void TearDown() override {
        KXPlayEnvironment::setCurrent(nullptr);
        KXCdnTool::sharedKXCdnTool().reset();
        KXKeyProvider::shared().reset();
        // Signing tests install a clock of their own here; null removes it so that the next test
        // does not inherit it.
        KXVideoAccessTool::sharedKXVideoAccessTool().setNow(nullptr);
        KXNetWorkManager::reset();
        base::RunLoop::resetMain();
        KXAppConfig::reload();
    }
    // Valid between SetUp() and TearDown(), while the main loop runs on the manual clock.
    base::ManualClock& clock() { return *base::RunLoop::main().manualClock(); }

    static std::string encode(const Json::Value& doc) { return CommonFunc::base64Encode(base::toJsonString(doc)); }

    // A room whose stream configuration is the given object ("acc" as given).
    static std::shared_ptr<KXRoomInfo> roomWith(const Json::Value& cdns, const Json::Value& videoLevels = Json::Value()) {
        Json::Value room(Json::objectValue);
        room["id"] = "1";
        room["gameId"] = "7";
        room["title"] = "t";
        room["flashvars"]["cdns"] = encode(cdns);
        // With no levels given the key is left out altogether, rather than holding an encoded
        // null.
        if (!videoLevels.isNull()) room["flashvars"]["VideoLevels"] = encode(videoLevels);
        return KXRoomInfo::fromJson(room);
    }

    static Json::Value streamConfig(const std::string& cdns, const std::string& aidcdns = "", const std::string& rate = "",
                                    const std::string& outcdns = "") {
        Json::Value c(Json::objectValue);
        c["vid"] = "v1";
        c["cdns"] = cdns;
        c["aidcdns"] = aidcdns;
        c["rate"] = rate;
        c["outcdns"] = outcdns;
        // Entries are separated by bars, and a line's first digit picks one, counting from 1: line
        // "12" uses the first, while "61" would need a sixth and has none.
        c["ak2"] = "kx1-ws-9f2a|kx2-dl-41c7|kx3-cc-0be5|kx4-al-7d13|kx5-tx-c6e8";
        return c;
    }

    static Json::Value p2p(int64_t cdn, int64_t platform, int64_t ast) {
        Json::Value acc(Json::objectValue);
        acc["cdn"] = Json::Int64(cdn);
        acc["platform"] = Json::Int64(platform);
        acc["ast"] = Json::Int64(ast);
        return acc;
    }

    testsupport::TempDir home_;
    std::shared_ptr<FakeEnvironment> env_;
};
