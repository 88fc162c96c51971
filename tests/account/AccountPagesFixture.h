// One world per account-page test: a temporary documents folder, a fresh main loop on a
// manual clock, a clean UI kit, the stand-in service on loopback with the API clients
// pointed at it, the captcha and QQ stand-ins reset, and the pages' state hooks wired to a
// small recorder of what the shell's global state would hold.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/KXAccountEnvironment.h"
#include "account/KXUser.h"
#include "app/net/KXNetWorkManager.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ext/Captcha.h"
#include "platform/ext/QQAuth.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/PopupPageWorld.h"

class AccountPagesTest : public PopupPageTest {
protected:
    // What the global state holds, as the shell's hooks would keep it.
    struct State {
        std::shared_ptr<KXUser> user;
        bool isLogin = false;
        int saves = 0;
        Json::Value savedUser;  // the user's key-value form at the last save (secrets included)
    };

    void SetUp() override {
        ext::Captcha::shared().reset();
        ext::QQAuth::reset();
        startWorld();
        resetApi();

        KXAccountEnvironment::reset();
        KXAccountEnvironment::setUserProvider([this] { return state.user; });
        KXAccountEnvironment::setUserSetter([this](std::shared_ptr<KXUser> u) { state.user = std::move(u); });
        KXAccountEnvironment::setLoginSetter([this](bool on) { state.isLogin = on; });
        KXAccountEnvironment::setSaver([this] {
            ++state.saves;
            state.savedUser = state.user ? state.user->toJson() : Json::Value();
        });

        // As the global state does: requests carry the current user's token.
        KXNetWorkManager::setSessionProvider([this] {
            return state.user ? KXSession{state.user->token, state.user->uid} : KXSession{};
        });

        showHome();
    }

    void TearDown() override {
        closePopup(2000);
        KXAccountEnvironment::reset();
        ext::Captcha::shared().reset();
        ext::QQAuth::reset();
        stopWorld();
    }

    bool popupShown() const { return popup_ && popup_->isPresented(); }
    // Every notification name posted, in order.
    std::shared_ptr<std::vector<std::string>> watchAll() {
        auto seen = std::make_shared<std::vector<std::string>>();
        observers_.push_back(base::NotificationCenter::defaultCenter().addObserver(
            "", [seen](const base::Notification& n) { seen->push_back(n.name); }));
        return seen;
    }

    bool waitFor(const std::function<bool()>& done) { return base::RunLoop::main().runUntil(done, 5000); }
    // Waits until the path has received `count` requests, then lets the replies run.
    bool waitForRequests(const std::string& path, size_t count) {
        bool ok = waitFor([&] { return api().requestCount(path) >= count; });
        settle();
        return ok;
    }
    // Lets replies in flight arrive and the queued work run (no clock movement).
    void settle() {
        base::RunLoop::main().runUntil([] { return false; }, 60);
        ui::test::runUntilIdle();
    }

    // Texts of the overlays shown on the view that are still up.
    static std::vector<std::string> overlaysOn(const ui::View* view) {
        std::vector<std::string> out;
        for (const auto& hud : ui::ProgressHUD::overlaysFor(view)) out.push_back(hud->text());
        return out;
    }
    static std::string lastMessage() {
        auto hud = ui::test::lastOverlay();
        return hud ? hud->text() : "";
    }
    static std::string lastAlertMessage() {
        auto alert = ui::test::lastAlert();
        return alert ? alert->message : "";
    }

    // Drops the test's overrides; the image captcha answers with the key "key-1" and a
    // picture on the stand-in (a 404: the placeholder stays).
    void resetApi() {
        api().reset();
        Json::Value captcha;
        captcha["img"] = standin_->url("pictures/captcha.png");
        captcha["captchaKey"] = "key-1";
        api().setData("api/auth/user.captcha", captcha);
    }
    standin::Api& api() { return standin_->api(); }
    std::string url(const std::string& path) const { return standin_->url(path); }

    State state;
};
