/*
 * Brings the app up in a fixed order, then handles what reaches it from outside: links, pushes,
 * background and termination. didFinishLaunching installs the play environment and pages, shows
 * the window, lets initParts start the services and sets up push last. The silent sign-in begun
 * there finishes through callbacks and reports its outcome by silentDone. Links and pushes are
 * both reduced to a room id and share one dialog, whose confirm button posts the notification to
 * enter the room.
 */
#include "shell/AppDelegate.h"

#include "app/net/KXNetWorkManager.h"
#include "app/net/UserTool.h"
#include "app/share/KXShareManager.h"
#include "shell/KXGlobalObject.h"
#include "shell/KXRoomLink.h"
#include "shell/KXShellPages.h"
#include "shell/KXShellPlayEnvironment.h"
#include "shell/KXStatTool.h"
#include "shell/MainController.h"
#include "app/ui/DeviceTool.h"
#include "app/ui/KXAppConfig.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "gifts/IAPTool.h"
#include "p2p/core/api/HaldorNet.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ext/HotPatch.h"
#include "platform/ext/IssueReport.h"
#include "platform/ext/Purchase.h"
#include "platform/ext/Push.h"
#include "platform/ext/UpdateCheck.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "room/KXCdnTool.h"
#include "room/KXKeyProvider.h"
#include "room/KXP2PGateway.h"

namespace {

// The store sells the purchase tool's products: the stand-in learns them here (unless a test
// gave it a catalogue of its own), as a real store knows them from the app's listing.
void initPurchaseTool() {
    auto& store = ext::Purchase::shared();
    if (store.catalogue().empty()) {
        std::vector<ext::PurchaseProduct> products;
        for (const auto& entry : IAPTool::getProducts()) {
            // Builds the display texts from plain numbers: a gold value of "60" is shown as "60金币"
            // and a price of "6" as "6.00".
            products.push_back({KXSafe::stringFor(entry, "productId"), KXSafe::stringFor(entry, "gold") + "金币",
                                KXSafe::stringFor(entry, "price") + ".00"});
        }
        store.setCatalogue(std::move(products));
    }
    IAPTool::sharedIAPTool().initProducts();
}

}  // namespace

AppDelegate::AppDelegate(Hooks hooks) : hooks_(std::move(hooks)) {
    // A hook passed in replaces the real work. The empty ones must be filled here because
    // initParts calls them without a check, and calling an empty std::function throws.
    if (!hooks_.httpDns) hooks_.httpDns = [] { KXCdnTool::sharedKXCdnTool().requestHttpDns(); };
    if (!hooks_.keyProviderCheck) hooks_.keyProviderCheck = [] { KXKeyProvider::shared().checkUpdate(); };
    if (!hooks_.initProducts) {
        hooks_.initProducts = initPurchaseTool;
    }
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
}

bool AppDelegate::didFinishLaunching() {
    // The stored user and settings are loaded before anything else asks.
    KXGlobalObject::sharedKXGlobalObject();
    // The environment and pages are installed before the main controller is built, so a page
    // opened from it finds them in place.
    KXPlayEnvironment::setCurrent(std::make_shared<KXShellPlayEnvironment>());
    KXShellPages::installRoomPage();
    KXShellPages::installBrowsePages();
    KXShellPages::installAccountPages();

    ext::HotPatch::shared().start(KXAppConfig::shared().string("hotPatch.appKey", "standin-patch"));
    step("hotPatch");

    window_ = ui::Window::create(ui::Screen::main().bounds());
    main_ = std::make_shared<MainController>();
    window_->setRootViewController(main_);
    window_->makeKeyAndVisible();
    step("window");

    initParts();

    auto& push = ext::Push::shared();
    push.cancelAllLocalNotifications();
    step("push.cancelLocalNotifications");
    push.start(KXAppConfig::shared().string("push.appKey", "standin-push"));
    step("push.start");
    push.registerForRemoteNotifications();
    step("push.registerRemote");
    return true;
}

void AppDelegate::initParts() {
    auto& config = KXAppConfig::shared();
    // Only begins the sign-in. The steps below neither look at its outcome nor depend on it, and
    // with no stored user it has already reported false by the time it returns.
    autoSilentLogin();
    step("silentSignIn");
    KXStatTool::start();
    step("statistics");
    hooks_.initProducts();
    step("purchaseProducts");
    ext::IssueReport::shared().start(config.string("issueReport.appId", "standin-issues"));
    step("issueReports");
    KXShareManager::sharedManager().registerServices();
    step("shareServices");
    ext::UpdateCheck::shared().check(DeviceTool::appVersion(), [](const ext::UpdateInfo& info) {
        if (info.available) base::logf(base::LogLevel::Info, "update available: %s", info.version.c_str());
    });
    step("updateCheck");
    KXNetWorkManager::defaultManager().startMonitoring();
    step("reachability");
    hooks_.httpDns();
    step("httpDns");
    ui::Application::shared().idleTimerDisabled = true;
    step("idleTimer");
    ui::Application::shared().setStatusBarHidden(false);
    step("statusBar");
    hooks_.keyProviderCheck();
    step("keyProviderCheck");
}

// A stored access token is preferred over a password. With neither, or with nobody signed in, it
// reports false at once, so silentSignInFinished has to be set before launch to hear of that case.
void AppDelegate::autoSilentLogin() {
    auto& global = KXGlobalObject::sharedKXGlobalObject();
    auto user = global.user();
    silentMode_ = SilentSignIn::None;
    if (!global.isLogin() || !user) return silentDone(false);
    // Replies can arrive after the delegate is gone. The weak pointer expires with alive_, so a
    // late reply is dropped before it touches this.
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [this, alive](auto fn) {
        // The argument type is left open so that one wrapper fits both the JSON replies and the
        // failure callbacks.
        return [this, alive, fn](const auto& arg) {
            if (alive.lock()) fn(arg);
        };
    };
    auto failed = guarded([this](const auto&) { silentDone(false); });
    if (!user->accessToken.empty()) {
        silentMode_ = SilentSignIn::QQ;
        UserTool::qqLoginWithToken(
            user->accessToken, user->openId,
            guarded([this](const Json::Value& reply) { signInSucceeded(reply, SilentSignIn::QQ); }), failed, failed);
    } else if (!user->password.empty()) {
        silentMode_ = SilentSignIn::Password;
        UserTool::loginWithAccount(
            user->account, user->password, "", "", true,
            guarded([this](const Json::Value& reply) { signInSucceeded(reply, SilentSignIn::Password); }), failed,
            failed);
    } else {
        silentDone(false);
    }
}

void AppDelegate::signInSucceeded(const Json::Value& reply, SilentSignIn mode) {
    auto& global = KXGlobalObject::sharedKXGlobalObject();
    // The user is read again here because it may have changed while the request was under way; the
    // credentials to keep come from this current user.
    auto old = global.user();
    if (!UserTool::isSignInReply(reply) || !old || !global.isLogin()) {
        // Not a sign-in (or the user signed out meanwhile): the stored user stays as it is.
        return silentDone(false);
    }
    auto fresh = KXUser::fromJson(reply["data"]);
    // A reply whose data makes no user leaves the stored one untouched.
    if (!fresh) return silentDone(false);
    // A sign-in reply does not repeat the credentials it was given; keep them for the next start.
    if (fresh->account.empty()) fresh->account = old->account;
    // Without this copy a password sign-in would save a user with no password, and the next launch
    // would find nothing to sign in with.
    if (fresh->password.empty()) fresh->password = old->password;
    if (fresh->accessToken.empty()) fresh->accessToken = old->accessToken;
    if (fresh->openId.empty()) fresh->openId = old->openId;
    global.setUser(fresh);
    global.setIsLogin(true);
    // Saved only after both the user and the signed-in flag are set, so the stored state holds the
    // two together.
    KXGlobalObject::saveData();
    if (mode == SilentSignIn::QQ) {
        // The profile request does not keep the user alive. Its reply is used only if this same
        // object is still the current user, so one that arrives after a sign-out or another
        // sign-in changes nothing.
        std::weak_ptr<KXUser> weakUser = fresh;
        UserTool::getUserInfo(
            [weakUser](const Json::Value& info) {
                auto user = weakUser.lock();
                auto& g = KXGlobalObject::sharedKXGlobalObject();
                if (!user || g.user() != user) return;
                const Json::Value data = KXSafe::dictFor(info, "data");
                // The level is replaced only when the reply has one, while the two bindings below
                // take whatever the reply gives.
                if (data.isMember("slevel")) user->slevel = KXUserSLevel::fromJson(data["slevel"]);
                user->bindEmail = KXSafe::stringFor(data, "bindEmail");
                user->bindMobile = KXSafe::stringFor(data, "bindMobile");
                KXGlobalObject::saveData();
            },
            nullptr, nullptr);
    }
    // Does not wait for the profile request, so a listener may still see the old level and
    // bindings.
    silentDone(true);
}

void AppDelegate::silentDone(bool signedIn) {
    if (silentSignInFinished) silentSignInFinished(signedIn);
}

bool AppDelegate::openURL(const std::string& url) {
    if (!KXRoomLink::isAppScheme(url)) return false;
    auto roomId = KXRoomLink::roomIdFromURL(url);
    if (!roomId) {
        base::log(base::LogLevel::Warning, "room link refused: no plain room id");
        return false;
    }
    // The true returned below means that the link was taken and the dialog shown, not that a room
    // was entered.
    askToEnterRoom(*roomId, kRoomDialogMessage, false);
    return true;
}

bool AppDelegate::didReceiveRemoteNotification(const Json::Value& payload) {
    auto roomId = KXRoomLink::roomIdFromPush(payload);
    if (!roomId) {
        // Only a push that names a room under either spelling is worth a warning; other pushes are
        // turned down silently.
        if (payload.isObject() && (payload.isMember("roomid") || payload.isMember("roomId"))) {
            base::log(base::LogLevel::Warning, "push refused: no plain room id");
        }
        return false;
    }
    std::string message = KXRoomLink::pushMessage(payload);
    askToEnterRoom(*roomId, message.empty() ? kRoomDialogMessage : message, true);
    return true;
}

void AppDelegate::askToEnterRoom(const std::string& roomId, const std::string& message, bool fromPush) {
    auto alert = ui::AlertView::create(kRoomDialogTitle, message, "取消", {kRoomDialogConfirm});
    // The dialog outlives this call, so the id and the flag are captured by value.
    alert->onButton = [roomId, fromPush](ui::AlertBase& shown, int index) {
        // Cancelling, or any button other than confirm, posts nothing.
        if (index != shown.indexOfButton(kRoomDialogConfirm)) return;
        Json::Value info(Json::objectValue);
        info["roomId"] = roomId;
        // Looked up when the button is tapped, not when the push arrived, since the user may have
        // entered or left a room while the dialog was open. Links never set the mark.
        if (fromPush && KXGlobalObject::sharedKXGlobalObject().roomConfig()) info["isAlreadyInRoom"] = true;
        // The same value is sent as user info and as object, so an observer can read the room id
        // from either.
        base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_ENTERROOM, info, info);
    };
    alert->show();
}

void AppDelegate::applicationDidEnterBackground() { ui::Application::shared().enterBackground(); }

void AppDelegate::applicationWillTerminate() {
    ui::Application::shared().terminate();
    // The engines' threads would outlive the globals they use once main returns: a play in
    // progress ends and the core engine stops (it stays up for the whole run before this).
    if (auto gateway = KXP2PGateway::current()) gateway->closeP2P();
    // Has to follow closeP2P: the P2P gateway starts the core engine even for a close if nothing
    // had used it yet, so clearing first could leave an engine running.
    HaldorNet::ClearNxNet();
}
