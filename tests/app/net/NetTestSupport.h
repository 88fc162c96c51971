#pragma once
// One world per test: a temporary documents folder, a fresh main loop on a manual clock, the
// stand-in service on loopback and the API manager pointed at it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/net/KXNetWorkManager.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/RunLoop.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXNetWorkManager::reset();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>());
        standin_ = std::make_unique<testsupport::StandinFixture>();
        setenv("KORVEL_API_BASE", standin_->baseUrl().c_str(), 1);
        KXAppConfig::reload();
        KXNetWorkManager::setSessionProvider([this] { return session_; });
    }
    void TearDown() override {
        KXNetWorkManager::reset();
        KXNetWorkManager::setSessionProvider(nullptr);
        unsetenv("KORVEL_API_BASE");
        KXAppConfig::reload();
        standin_.reset();
    }
    bool waitFor(const std::function<bool()>& done) { return base::RunLoop::main().runUntil(done, 5000); }
    standin::Api& api() { return standin_->api(); }

    testsupport::TempDir home_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    KXSession session_;
};

// Records which block ran and with what.
struct Outcome {
    int successes = 0, errors = 0, failures = 0;
    Json::Value reply;
    NetError error;
    int total() const { return successes + errors + failures; }

    KXSuccessBlock success() {
        return [this](const Json::Value& r) { ++successes; reply = r; };
    }
    KXErrorBlock errorBlock() {
        return [this](const Json::Value& r) { ++errors; reply = r; };
    }
    KXFailureBlock failure() {
        return [this](const NetError& e) { ++failures; error = e; };
    }
};
