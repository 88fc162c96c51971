// The phone binding and verification pages over the stand-in: a signed-in user whose token
// is a stand-in session, and helpers to pick a country and read the get-code button.
#pragma once

#include "AccountPagesFixture.h"
#include "account/KXCountriesViewController.h"
#include "platform/ui/Button.h"

class PhonePagesTest : public AccountPagesTest {
protected:
    static constexpr const char* kBind = "api/user/user.bind_mobile";
    static constexpr const char* kVoice = "api/user/user.mobile_voice";
    static constexpr const char* kInfo = "api/user/user.info";

    void signIn(const std::string& bindMobile = "", const std::string& token = "standin-token-501") {
        auto user = std::make_shared<KXUser>();
        user->uid = "501";
        user->account = "tester";
        user->token = token;
        user->nickname = "tester";
        user->bindMobile = bindMobile;
        state.user = user;
        state.isLogin = true;
    }
    static void pickCountry(const std::string& country, const std::string& code) {
        Json::Value picked;
        picked["country"] = country;
        picked["code"] = code;
        base::NotificationCenter::defaultCenter().post(kNotificationSelectedCountry, Json::Value(), picked);
    }
    // What the get-code button shows now (its title for the current state).
    static std::string buttonTitle(const ui::Button& button) { return button.currentTitle(); }
    static void tick(int seconds = 1) { ui::test::advance(1000 * seconds); }
};
