#pragma once
// What the room page asks of the app shell, which is built on this module and wires these at
// start-up: the open room in the global state, the current user, the local sign-out, the
// popups the room opens and usage events. Unwired hooks do nothing (no user, nothing
// recorded, no popup).
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXUser.h"
#include "room/KXRoomConfig.h"
#include "room/KXRoomInfo.h"

namespace ui {
class ViewController;
}
class KXPlayController;

struct KXRoomHooks {
    enum class Popup { Login, BindPhone, Recharge, VerifyPhone };

    static KXRoomHooks& shared();

    // The open room (null: none).
    std::function<void(std::shared_ptr<KXRoomConfig>)> setRoomConfig;
    std::function<void(std::shared_ptr<KXRoomInfo>)> setRoomInfo;
    // The current user and whether it is signed in.
    std::function<std::shared_ptr<KXUser>()> user;
    std::function<bool()> isLogin;
    // The local sign-out (a new empty user, saved, sign-out notification).
    std::function<void()> resetUserData;
    // Presents that popup over the page.
    std::function<void(ui::ViewController& page, Popup popup)> presentPopup;
    std::function<void(const std::string& eventId, const std::string& label, const Json::Value& params)> trackEvent;
    // The strip of recommended rooms under the information bar (a module above this one builds
    // it): asked once the page's views stand and again each time a room's information loaded.
    std::function<void(KXPlayController& page)> showRecommendations;

    // Shorthands that tolerate unwired hooks.
    std::shared_ptr<KXUser> currentUser() const { return user ? user() : nullptr; }
    bool signedIn() const { return isLogin && isLogin(); }

    void reset() { *this = KXRoomHooks(); }
};
