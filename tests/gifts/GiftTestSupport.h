#pragma once
// One world per gifts test: a temporary documents folder, a fresh main loop on a manual
// clock and a clean UI kit. Tests that load pictures or lists start the stand-in service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/net/KXNetWorkManager.h"
#include "app/ui/KXAppConfig.h"
#include "gifts/KXGiftModel.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/ExpectRect.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"

class GiftTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXNetWorkManager::reset();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
        ui::test::resetWorld();
    }
    void TearDown() override {
        window_.reset();
        KXNetWorkManager::reset();
        if (standin_) {
            unsetenv("KORVEL_API_BASE");
            KXAppConfig::reload();
            standin_.reset();
        }
        ui::test::resetWorld();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
    }

    testsupport::StandinFixture& standin() {
        if (!standin_) {
            standin_ = std::make_unique<testsupport::StandinFixture>();
            setenv("KORVEL_API_BASE", standin_->baseUrl().c_str(), 1);
            KXAppConfig::reload();
        }
        return *standin_;
    }
    bool waitFor(const std::function<bool()>& done) { return base::RunLoop::main().runUntil(done, 5000); }
    // Lets replies in flight arrive and the work they queue run.
    void settle() {
        for (int i = 0; i < 20; ++i) base::RunLoop::main().runUntil([] { return false; }, 10);
        ui::test::runUntilIdle();
    }
    // A visible window of the screen's size holding view.
    void showInWindow(const std::shared_ptr<ui::View>& view) {
        window_ = std::make_shared<ui::Window>();
        window_->addSubview(view);
        window_->makeKeyAndVisible();
        ui::test::runUntilIdle();
    }
    // Texts of the overlays shown since the last clear.
    static std::vector<std::string> overlayTexts() {
        std::vector<std::string> texts;
        for (const auto& hud : ui::test::shownOverlays()) texts.push_back(hud->text());
        return texts;
    }

public:
    static KXGiftModelPtr gift(const std::string& id, const std::string& name, int64_t price, int64_t coinType,
                               const std::string& picture = "") {
        auto g = std::make_shared<KXGiftModel>();
        g->ID = id;
        g->name = name;
        g->price = price;
        g->coinType = coinType;
        g->mobileimg = picture;
        return g;
    }
    static std::vector<KXGiftModelPtr> gifts(int n) {
        std::vector<KXGiftModelPtr> list;
        for (int i = 1; i <= n; ++i) list.push_back(gift(std::to_string(i), "gift " + std::to_string(i), i * 10, 2));
        return list;
    }

protected:
    testsupport::TempDir home_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<ui::Window> window_;
};
