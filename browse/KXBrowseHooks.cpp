/*
 * Holds the one shared set of shell callbacks and the actions built on them, with a fallback where
 * a callback is not wired. Pages reach it through shared().
 */
#include "browse/KXBrowseHooks.h"

#include "account/KXLoginController.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXString.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ViewController.h"

KXBrowseHooks& KXBrowseHooks::shared() {
    static KXBrowseHooks hooks;
    return hooks;
}

bool KXBrowseHooks::openRoomWithId(ui::ViewController& page, const std::string& roomId, const std::string& label) const {
    if (KX::isEmpty(roomId)) return false;
    KXRoomConfig config;
    config.ID = roomId;
    // Recorded before the page opens, and also when no room page is wired. The result is true in
    // that case too; only an empty id gives false.
    if (trackEvent) trackEvent("goto_liveroom", label);
    if (openRoom) {
        openRoom(page, config);
    } else {
        base::log(base::LogLevel::Warning, "browse: no room page wired for room " + roomId);
    }
    return true;
}

void KXBrowseHooks::showLogin(ui::ViewController& page) const {
    if (presentLogin) {
        presentLogin(page);
        return;
    }
    auto popup = ui::PopupController::create(KXLoginController::create());
    popup->setCornerRadius(4);
    // The page must already be owned by a shared_ptr.
    popup->presentInViewController(page.shared_from_this());
}

void KXBrowseHooks::observeSignIn(const void* owner, std::function<void()> signedIn, std::function<void()> signedOut) {
    auto& center = base::NotificationCenter::defaultCenter();
    // Both functions are called unchecked, so neither may be empty. The owner pointer is the key
    // for removing both observers later.
    center.addObserver(KX_NOTIFICATION_USER_SIGN_IN, [signedIn](const base::Notification&) { signedIn(); }, owner);
    center.addObserver(KX_NOTIFICATION_USER_SIGN_OUT, [signedOut](const base::Notification&) { signedOut(); }, owner);
}
