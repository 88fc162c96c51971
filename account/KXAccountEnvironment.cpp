/*
 * Holds one process-wide set of optional hooks and gives each operation a fallback for when its
 * hook is empty. Reads and writes of the user go to the wired function or to the user kept here.
 * Page operations ask the hook first, then the popup of the page, and return false when nobody
 * handled them. Settings such as the phone number are read from the app configuration on each
 * call. Passing an empty function to a setter unwires that hook.
 */
#include "account/KXAccountEnvironment.h"

#include <cstdlib>

#include "account/KXMineHooks.h"
#include "account/KXUserStore.h"
#include "app/ui/KXAppConfig.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ViewController.h"

namespace {

struct Hooks {
    KXAccountEnvironment::UserProvider userProvider;
    KXAccountEnvironment::UserSetter userSetter;
    KXAccountEnvironment::LoginSetter loginSetter;
    KXAccountEnvironment::Saver saver;
    KXAccountEnvironment::PagePusher pusher;
    KXAccountEnvironment::PageAction popper;
    KXAccountEnvironment::PageAction dismisser;
    KXAccountEnvironment::SignOut signOut;
    KXAccountEnvironment::PageFactory barrageSettings;
    KXAccountEnvironment::PicturePicker picker;
    std::shared_ptr<KXUser> ownUser;
    bool ownLogin = false;
};

// A function-local static is built at first use, so hooks can be wired from other static
// initialisers whatever their order.
Hooks& hooks() {
    static Hooks h;
    return h;
}

// The nearest controller at or above the page that something presented.
ui::ViewController* presentedAncestor(ui::ViewController& page) {
    // The walk starts at the page itself, so a page that was presented directly is its own answer;
    // null means nothing in the chain was presented.
    for (ui::ViewController* vc = &page; vc; vc = vc->parentViewController()) {
        if (vc->presentingViewController()) return vc;
    }
    return nullptr;
}

}  // namespace

void KXAccountEnvironment::setUserProvider(UserProvider provider) { hooks().userProvider = std::move(provider); }

std::shared_ptr<KXUser> KXAccountEnvironment::user() {
    // The provider and the setter are independent hooks. With only the setter wired, this still
    // returns the user kept here, which setUser then no longer updates.
    return hooks().userProvider ? hooks().userProvider() : hooks().ownUser;
}

void KXAccountEnvironment::setUserSetter(UserSetter setter) { hooks().userSetter = std::move(setter); }

void KXAccountEnvironment::setUser(std::shared_ptr<KXUser> user) {
    if (hooks().userSetter) {
        hooks().userSetter(std::move(user));
    } else {
        hooks().ownUser = std::move(user);
    }
}

void KXAccountEnvironment::setLoginSetter(LoginSetter setter) { hooks().loginSetter = std::move(setter); }

void KXAccountEnvironment::setIsLogin(bool isLogin) {
    // Recorded even when a setter is wired, since isLogin reads only this flag.
    hooks().ownLogin = isLogin;
    if (hooks().loginSetter) hooks().loginSetter(isLogin);
}

bool KXAccountEnvironment::isLogin() { return hooks().ownLogin; }

void KXAccountEnvironment::setSaver(Saver saver) { hooks().saver = std::move(saver); }

void KXAccountEnvironment::saveData() {
    // A wired saver replaces the store completely. Otherwise the current user is saved, and
    // nothing happens when there is none.
    if (hooks().saver) {
        hooks().saver();
    } else if (auto u = user()) {
        KXUserStore::save(*u);
    }
}

void KXAccountEnvironment::setPagePusher(PagePusher pusher) { hooks().pusher = std::move(pusher); }

bool KXAccountEnvironment::pushPage(ui::ViewController& from, std::shared_ptr<ui::ViewController> page) {
    if (!page) return false;
    // The hook gets a copy of the pointer, because the page is still needed for the popup if the
    // hook answers false.
    if (hooks().pusher && hooks().pusher(from, page)) return true;
    if (auto* popup = from.popupController()) {
        popup->pushViewController(std::move(page), true);
        return true;
    }
    return false;
}

void KXAccountEnvironment::setPagePopper(PageAction popper) { hooks().popper = std::move(popper); }

bool KXAccountEnvironment::popPage(ui::ViewController& page) {
    if (hooks().popper && hooks().popper(page)) return true;
    if (auto* popup = page.popupController()) {
        popup->popViewController(true);
        return true;
    }
    return false;
}

void KXAccountEnvironment::setPopupDismisser(PageAction dismisser) { hooks().dismisser = std::move(dismisser); }

bool KXAccountEnvironment::dismissPopup(ui::ViewController& page) {
    // From most to least specific: the hook, the popup holding the page, then the nearest
    // presented controller. Only the first that applies acts, so one call closes one thing.
    if (hooks().dismisser && hooks().dismisser(page)) return true;
    if (auto* popup = page.popupController()) {
        popup->dismiss();
        return true;
    }
    if (auto* presented = presentedAncestor(page)) {
        presented->dismissViewController(true);
        return true;
    }
    return false;
}

void KXAccountEnvironment::setSignOut(SignOut signOut) { hooks().signOut = std::move(signOut); }

void KXAccountEnvironment::signOutLocally() {
    // A wired hook takes over the whole sign-out, so none of the steps below run, including the
    // notification.
    if (hooks().signOut) return hooks().signOut();
    auto old = user();
    auto empty = std::make_shared<KXUser>();
    // A fresh user object is used instead of clearing the old one, so code still holding the old
    // pointer sees its data unchanged.
    if (old) empty->account = old->account;
    // The user is replaced before saveData, whose fallback writes whatever user() returns. The
    // notification comes last, once the signed-out state is in place.
    setUser(empty);
    setIsLogin(false);
    saveData();
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_OUT);
}

void KXAccountEnvironment::setBarrageSettingsFactory(PageFactory factory) {
    hooks().barrageSettings = std::move(factory);
}

std::shared_ptr<ui::ViewController> KXAccountEnvironment::barrageSettingsPage() {
    if (hooks().barrageSettings) {
        // A factory that returns null falls through to the placeholder, so the caller need not
        // handle that case itself.
        if (auto page = hooks().barrageSettings()) return page;
    }
    return KXMineHooks::placeholder("弹幕设置");
}

void KXAccountEnvironment::setPicturePicker(PicturePicker picker) { hooks().picker = std::move(picker); }

bool KXAccountEnvironment::pickPicture(ui::ViewController& from, PictureSource source, PictureDone done) {
    // On false, `done` is never called. True only means the picker took the request, not that a
    // picture will come.
    if (!hooks().picker) return false;
    hooks().picker(from, source, std::move(done));
    return true;
}

std::string KXAccountEnvironment::photoDirectory() {
    std::string dir = KXAppConfig::shared().string("account.photoDir", "");
    return dir.empty() ? base::documentsDir() + "/Pictures" : dir;
}

std::string KXAccountEnvironment::servicePhone() {
    return KXAppConfig::shared().string("account.servicePhone", "400-000-0000");
}

std::string KXAccountEnvironment::supportQQGroup() {
    return KXAppConfig::shared().string("account.supportQQGroup", "100000000");
}

std::string KXAccountEnvironment::appStoreId() { return KXAppConfig::shared().string("account.appStoreId", "1000000000"); }

std::string KXAccountEnvironment::qqAppId() { return KXAppConfig::shared().string("share.qqAppId", "standin-qq"); }

std::string KXAccountEnvironment::defaultAvatarPrefix() {
    // The picture host falls back to the API base. Trailing slashes are stripped in the loop that
    // follows, because the suffix brings its own.
    std::string host = KXAppConfig::shared().string("hosts.picture", KXAppConfig::shared().apiBase());
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/avatar/00/000/0_0000000000";
}

std::string KXAccountEnvironment::resourcePath(const std::string& name) {
    std::string dir = KXAppConfig::shared().string("account.resourceDir", "");
    // An empty setting counts as unset, so the configured folder wins only when it has text.
    if (dir.empty()) dir = base::resourceDir("account/resources");
    return dir + "/" + name;
}

// Assigning a default-constructed set also clears the login flag, without telling a wired login
// setter.
void KXAccountEnvironment::reset() { hooks() = Hooks{}; }
