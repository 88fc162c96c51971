// A test that runs the whole engine against the stand-in on loopback: the stand-in with its live
// CDN (and any other features), the loopback engine settings, a home folder of its own. TearDown
// stops the engine and the stand-in and puts the settings back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "tests/p2p/core/api/EngineTestSettings.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/LiveCdn.h"

namespace enginetest {

class LoopbackEngineTest : public ::testing::Test {
protected:
    // Starts the stand-in with "livecdn" and `more`, then sets the loopback settings as `adjust`
    // changes them. A fatal failure when the CDN did not come up.
    void StartStandin(const std::vector<std::string>& more = {},
                      const std::function<void(CEngineSettings&)>& adjust = {}) {
        saved_ = CEngineSettings::Get();
        restore_ = true;
        standin::Service::Options options;
        options.features = {"livecdn"};
        options.features.insert(options.features.end(), more.begin(), more.end());
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        cdn_ = standin_->service().feature<standin::LiveCdn>("livecdn");
        ASSERT_TRUE(cdn_ && cdn_->ok());
        CEngineSettings s = LoopbackSettings(saved_, cdn_->port());
        if (adjust) adjust(s);
        CEngineSettings::Set(s);
    }
    void TearDown() override {
        HaldorNet::ClearNxNet();
        standin_.reset();
        if (restore_) CEngineSettings::Set(saved_);
    }

    testsupport::TempDir home_;
    CEngineSettings saved_;
    bool restore_ = false;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::LiveCdn> cdn_;
};

}  // namespace enginetest
