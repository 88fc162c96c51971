#pragma once
// One world per shell test: a temporary documents folder, a fresh main loop on a manual
// clock, a clean UI kit and stand-ins, the stand-in service on loopback with the API manager
// pointed at it, and the global state loaded from the (empty) folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/net/KXNetWorkManager.h"
#include "shell/AppDelegate.h"
#include "shell/KXGlobalObject.h"
#include "shell/KXShellPages.h"
#include "app/ui/KXAppConfig.h"
#include "p2p/core/api/HaldorNet.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ext/HotPatch.h"
#include "platform/ext/IssueReport.h"
#include "platform/ext/Purchase.h"
#include "platform/ext/Push.h"
#include "platform/ext/ShareService.h"
#include "platform/ext/Statistics.h"
#include "platform/ext/UpdateCheck.h"
#include "platform/ui/TestDriver.h"
#include "room/KXPlayEnvironment.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXNetWorkManager::reset();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
        ui::test::resetWorld();
        resetStandins();
        standin_ = std::make_unique<testsupport::StandinFixture>();
        setenv("KORVEL_API_BASE", standin_->baseUrl().c_str(), 1);
        KXAppConfig::reload();
        KXShellPages::shared().reset();
        KXGlobalObject::loadData();
    }
    void TearDown() override {
        // Let animations in flight finish: they hold their controllers until they do.
        base::RunLoop::main().advance(2000);
        app_.reset();
        // A room a test opened started the core engine: it goes with the test's world, or its
        // threads would still run while the process's globals are destroyed.
        HaldorNet::ClearNxNet();
        for (auto id : observers_) base::NotificationCenter::defaultCenter().removeObserver(id);
        KXNetWorkManager::reset();
        KXPlayEnvironment::setCurrent(nullptr);
        KXShellPages::shared().reset();
        ui::test::resetWorld();
        resetStandins();
        unsetenv("KORVEL_API_BASE");
        KXAppConfig::reload();
        standin_.reset();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
    }

    static void resetStandins() {
        ext::Statistics::shared().reset();
        ext::Purchase::shared().reset();
        ext::IssueReport::shared().reset();
        ext::UpdateCheck::shared().reset();
        ext::Push::shared().reset();
        ext::HotPatch::shared().reset();
        ext::ShareService::shared().reset();
    }

    // The delegate with the other modules' steps recorded instead of reaching the network.
    AppDelegate& launch(bool run = true) {
        AppDelegate::Hooks hooks;
        hooks.httpDns = [this] { hookCalls_.push_back("httpDns@" + std::to_string(app_->steps().size())); };
        hooks.keyProviderCheck = [this] {
            hookCalls_.push_back("keyProviderCheck@" + std::to_string(app_->steps().size()));
        };
        hooks.initProducts = [this] { hookCalls_.push_back("initProducts@" + std::to_string(app_->steps().size())); };
        app_ = std::make_shared<AppDelegate>(hooks);
        app_->silentSignInFinished = [this](bool signedIn) { silentOutcomes_.push_back(signedIn); };
        if (run) app_->didFinishLaunching();
        return *app_;
    }

    // A signed-in user as an earlier run would have stored it.
    static void storeSignedInUser(const std::string& token = "old-token", const std::string& password = "pw-1") {
        auto user = std::make_shared<KXUser>();
        user->account = "demo";
        user->uid = "501";
        user->nickname = "tester";
        user->token = token;
        user->password = password;
        auto& global = KXGlobalObject::sharedKXGlobalObject();
        global.setUser(user);
        global.setIsLogin(true);
        ASSERT_TRUE(KXGlobalObject::saveData());
        KXGlobalObject::loadData();
    }

    // Counts posts of a notification for the test's life.
    std::shared_ptr<std::vector<base::Notification>> watch(const std::string& name) {
        auto seen = std::make_shared<std::vector<base::Notification>>();
        observers_.push_back(base::NotificationCenter::defaultCenter().addObserver(
            name, [seen](const base::Notification& n) { seen->push_back(n); }));
        return seen;
    }

    bool waitFor(const std::function<bool()>& done) { return base::RunLoop::main().runUntil(done, 5000); }
    standin::Api& api() { return standin_->api(); }
    KXGlobalObject& global() { return KXGlobalObject::sharedKXGlobalObject(); }

    testsupport::TempDir home_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<AppDelegate> app_;
    std::vector<std::string> hookCalls_;
    std::vector<bool> silentOutcomes_;
    std::vector<base::NotificationCenter::ObserverId> observers_;
};
