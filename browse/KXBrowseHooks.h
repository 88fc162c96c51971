#pragma once
// What the browse pages ask of the app shell, which sits above this module and wires these
// at start-up: opening the room page, usage statistics, the tab pages' home bar, the launch
// ad, the signed-in user and the sign-in page. Unwired hooks do nothing (a page then shows no
// bar, records nothing, nobody is signed in, and a tap on a room only logs); the sign-in page
// then opens in the UI kit's popup.
#include <functional>
#include <memory>
#include <string>

#include "account/KXUser.h"
#include "platform/ui/Geometry.h"
#include "room/KXRoomConfig.h"

namespace ui {
class View;
class ViewController;
}  // namespace ui

// The launch-ad view as the home page drives it.
class KXLaunchAd {
public:
    virtual ~KXLaunchAd() = default;
    virtual std::shared_ptr<ui::View> view() = 0;
    virtual std::string title() const = 0;
    virtual void startCountDown() = 0;
    virtual void stopCountDown() = 0;
};

struct KXBrowseHooks {
    static KXBrowseHooks& shared();

    // Creates the room page for config and presents it from page (custom modal style, the
    // page as transitioning delegate, animated).
    std::function<void(ui::ViewController& page, const KXRoomConfig& config)> openRoom;
    std::function<void(const std::string& eventId, const std::string& label)> trackEvent;
    std::function<void(const std::string& page)> trackPageBegin;
    std::function<void(const std::string& page)> trackPageEnd;
    // Adds the home navigation bar (logo, watch history, search entry) across the page's top.
    std::function<void(ui::ViewController& page)> addHomeNavigation;
    // The launch ad to show now, made with the frame and the two actions; null when the ad
    // store has none.
    std::function<std::shared_ptr<KXLaunchAd>(const ui::Rect& frame, std::function<void()> finish,
                                              std::function<void(const std::string& link)> jump)>
        makeLaunchAd;

    // The signed-in user (the global state's) and whether someone is signed in.
    std::function<std::shared_ptr<KXUser>()> user;
    std::function<bool()> isLogin;
    // Presents the sign-in page in a popup with 4-point corners over page.
    std::function<void(ui::ViewController& page)> presentLogin;

    std::shared_ptr<KXUser> currentUser() const { return user ? user() : nullptr; }
    bool signedIn() const { return isLogin && isLogin(); }
    // A room id that is not blank: records "goto_liveroom" with label, then opens the room
    // from page. Returns whether it asked for the room.
    bool openRoomWithId(ui::ViewController& page, const std::string& roomId, const std::string& label) const;
    void showLogin(ui::ViewController& page) const;
    // Runs signedIn and signedOut on the app's sign-in and sign-out notifications, as observers
    // of owner (which removes them when it goes).
    static void observeSignIn(const void* owner, std::function<void()> signedIn, std::function<void()> signedOut);

    void reset() { *this = KXBrowseHooks(); }
};
