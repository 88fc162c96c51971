#pragma once
// The world of tests that show pages as popups over a home page: a temporary documents folder,
// a fresh main loop on a manual clock, a clean UI kit with a key window, and the stand-in
// service on loopback with the API clients pointed at it. A fixture adds its own hooks between
// startWorld() and showHome(), and its own resets between closePopup() and stopWorld().
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/net/KXNetWorkManager.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"

class PopupPageTest : public ::testing::Test {
protected:
    void startWorld(standin::Service::Options options = {}) {
        KXNetWorkManager::reset();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
        ui::test::resetWorld();
        standin_ = std::make_unique<testsupport::StandinFixture>(std::move(options));
        setenv("KORVEL_API_BASE", standin_->baseUrl().c_str(), 1);
        KXAppConfig::reload();
    }
    void showHome() {
        window_ = std::make_shared<ui::Window>();
        home_ = std::make_shared<ui::ViewController>();
        window_->setRootViewController(home_);
        window_->makeKeyAndVisible();
    }
    // Lets the pages' delayed work run for settleMs, then closes the popup and stops watching.
    void closePopup(int64_t settleMs) {
        base::RunLoop::main().advance(settleMs);
        if (popup_ && popup_->isPresented()) popup_->dismiss();
        base::RunLoop::main().advance(1000);
        popup_.reset();
        for (auto id : observers_) base::NotificationCenter::defaultCenter().removeObserver(id);
        observers_.clear();
    }
    void stopWorld() {
        KXNetWorkManager::setSessionProvider(nullptr);
        KXNetWorkManager::reset();
        home_.reset();
        window_.reset();
        ui::test::resetWorld();
        unsetenv("KORVEL_API_BASE");
        KXAppConfig::reload();
        standin_.reset();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
    }

    // Shows the page as the root of a popup over the home page.
    void open(const std::shared_ptr<ui::ViewController>& page) {
        popup_ = ui::PopupController::create(page);
        popup_->presentInViewController(home_);
        base::RunLoop::main().advance(500);
    }
    // The notifications of that name posted from now on.
    std::shared_ptr<std::vector<base::Notification>> watch(const std::string& name) {
        auto seen = std::make_shared<std::vector<base::Notification>>();
        observers_.push_back(base::NotificationCenter::defaultCenter().addObserver(
            name, [seen](const base::Notification& n) { seen->push_back(n); }));
        return seen;
    }

    testsupport::TempDir homeDir_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> home_;
    std::shared_ptr<ui::PopupController> popup_;
    std::vector<base::NotificationCenter::ObserverId> observers_;
};
