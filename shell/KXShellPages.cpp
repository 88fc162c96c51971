/*
 * Builds the shell's pages through replaceable factories and connects the other modules to the
 * app's global state. The install functions fill the factories of the one shared() object and hand
 * closures to the modules' hook objects. Those closures look up the global object, or shared(),
 * when they are called, so they follow later changes of user, room or factory. The make functions
 * call a factory and fall back to a placeholder, so a caller gets a page even before a module is
 * installed; only makeTab() can return null, for an unknown tab.
 */
#include "shell/KXShellPages.h"

#include "shell/KXPlaceholderController.h"
#include "shell/KXPlaceholderRoomController.h"
#include "shell/KXGlobalObject.h"
#include "shell/KXShellPopup.h"
#include "shell/KXStatTool.h"
#include "Network/Barrage/BarrageTool.h"
#include "account/KXAccountEnvironment.h"
#include "account/KXBindingPhoneViewController.h"
#include "account/KXLoginController.h"
#include "account/KXMineController.h"
#include "account/KXMineHooks.h"
#include "account/KXSettingController.h"
#include "account/KXUserLevelTool.h"
#include "account/KXVerifyBindingViewController.h"
#include "account/UserController.h"
#include "chat/KXSettingBarrageVC.h"
#include "shell/KXBaseViewController.h"
#include "shell/KXFadeTransition.h"
#include "shell/MainController.h"
#include "shell/KXShellLaunchAd.h"
#include "app/net/HttpTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/DeviceTool.h"
#include "browse/KXAllLiveController.h"
#include "browse/KXBrowseHooks.h"
#include "browse/KXGamesController.h"
#include "browse/KXHistoryController.h"
#include "browse/KXHomeController.h"
#include "browse/KXLiveController.h"
#include "browse/KXRoomRecommendView.h"
#include "browse/KXSearchController.h"
#include "browse/KXSearchHistoryController.h"
#include "browse/KXSubscibeController.h"
#include "chat/KXEmojiFile.h"
#include "gifts/KXFireworkActivity.h"
#include "gifts/KXGiftHooks.h"
#include "gifts/KXRechargeController.h"
#include "platform/media/SystemVolume.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageLoader.h"
#include "room/KXPlayerSettingsAccess.h"
#include "chat/KXChatEnvironment.h"
#include "room/KXPlayController.h"
#include "room/KXPlayEnvironment.h"
#include "room/KXRoomHooks.h"
#include "room/ROR2IZado.h"

namespace {
// The player panels' settings, read from and written into the stored player settings.
class GlobalPlayerSettings : public KXPlayerSettingsAccess {
public:
    // The setters change the stored settings object in place and do not save it themselves.
    bool hardDecode() const override { return settings().hardDecode; }
    void setHardDecode(bool on) override { settings().hardDecode = on; }
    int64_t barrageSizeType() const override { return barrage().sizeType; }
    void setBarrageSizeType(int64_t type) override { barrage().sizeType = type; }
    int64_t barragePosType() const override { return barrage().posType; }
    void setBarragePosType(int64_t type) override { barrage().posType = type; }
    double barrageAlpha() const override { return barrage().alpha; }
    void setBarrageAlpha(double alpha) override { barrage().alpha = alpha; }

private:
    // The settings are looked up anew on each call, so no pointer goes stale when the global
    // object gets other settings. Both playerSettings() and its barrageConfig must be set before a
    // panel reads or writes through this class.
    static KXPlayerSettings& settings() { return *KXGlobalObject::sharedKXGlobalObject().playerSettings(); }
    static KXBarrageConfig& barrage() { return *settings().barrageConfig; }
};
}  // namespace

KXShellPages& KXShellPages::shared() {
    // Created on the first call and kept until the program ends; the install functions and the
    // hooks work on this one object.
    static KXShellPages pages;
    return pages;
}

const char* KXShellPages::tabTitle(int tab) {
    // The order must follow the Tab enum, since the tab number is the index: 4 gives the kMine
    // title, while -1 and 5 give an empty string. A new tab needs a title here too, or its entry
    // would be a null pointer.
    static const char* const titles[kTabCount] = {"首页", "直播", "游戏", "娱乐", "我的"};
    return tab >= 0 && tab < kTabCount ? titles[tab] : "";
}

// Only the home factory receives the main controller. A number outside the five tabs returns null,
// without a placeholder, so callers must pass a valid tab or check the result.
std::shared_ptr<ui::ViewController> KXShellPages::makeTab(int tab, const std::shared_ptr<MainController>& main) const {
    std::shared_ptr<ui::ViewController> page;
    switch (tab) {
        case kHome: page = home ? home(main) : nullptr; break;
        case kAllLive: page = allLive ? allLive() : nullptr; break;
        case kGames: page = games ? games() : nullptr; break;
        case kEntertainment: page = entertainment ? entertainment() : nullptr; break;
        case kMine: page = mine ? mine() : nullptr; break;
        default: return nullptr;
    }
    // Reached both when no factory is set and when a factory returned null.
    if (!page) page = std::make_shared<KXPlaceholderController>(tabTitle(tab));
    return page;
}

namespace {
// Treats an empty factory and one that returns null alike. The name becomes the placeholder's
// title, and homeBar is passed on to it; the four callers below pass false.
std::shared_ptr<ui::ViewController> orPlaceholder(const KXShellPages::PageFactory& f, const char* name, bool homeBar) {
    if (f) {
        if (auto page = f()) return page;
    }
    return std::make_shared<KXPlaceholderController>(name, homeBar);
}
}  // namespace

std::shared_ptr<ui::ViewController> KXShellPages::makeSearchHistory() const {
    return orPlaceholder(searchHistory, "观看历史", false);
}
std::shared_ptr<ui::ViewController> KXShellPages::makeSearch() const { return orPlaceholder(search, "搜索", false); }
std::shared_ptr<ui::ViewController> KXShellPages::makeSettings() const { return orPlaceholder(settings, "设置", false); }
std::shared_ptr<ui::ViewController> KXShellPages::makeLogin() const { return orPlaceholder(login, "登录", false); }

// The fallback is the room placeholder, not the plain one, because callers may rely on the result
// also being a KXRoomPage. It gets the same config as the real page would.
std::shared_ptr<ui::ViewController> KXShellPages::makeRoom(const KXRoomConfig& config) const {
    if (room) {
        if (auto page = room(config)) return page;
    }
    return std::make_shared<KXPlaceholderRoomController>(config);
}

// Assigning a fresh object empties the factories. Hooks and providers that the install functions
// gave to other singletons stay in place.
void KXShellPages::reset() { *this = KXShellPages(); }

// Most of this only stores closures for later. The emoji table, the firework stage, the player
// settings access and the P2P gateway are set up during the call itself. Running it again replaces
// the room factory and the hooks with equal ones.
void KXShellPages::installRoomPage() {
    shared().room = [](const KXRoomConfig& config) -> std::shared_ptr<ui::ViewController> {
        return KXPlayController::initWithPlayItem(config);
    };
    // Must stay a reference: a copy would take the assignments below and leave the shared hooks
    // empty.
    auto& hooks = KXRoomHooks::shared();
    hooks.setRoomConfig = [](std::shared_ptr<KXRoomConfig> config) {
        KXGlobalObject::sharedKXGlobalObject().setRoomConfig(std::move(config));
    };
    hooks.setRoomInfo = [](std::shared_ptr<KXRoomInfo> info) {
        KXGlobalObject::sharedKXGlobalObject().setRoomInfo(std::move(info));
    };
    hooks.user = [] { return KXGlobalObject::sharedKXGlobalObject().user(); };
    hooks.isLogin = [] { return KXGlobalObject::sharedKXGlobalObject().isLogin(); };
    hooks.resetUserData = [] { KXGlobalObject::resetUserData(); };
    // These take what hooks.user and hooks.isLogin hold at this moment, so they must come after
    // the two assignments above. A later change to the room hooks has to be repeated here to reach
    // the gifts module.
    KXGiftHooks::shared().user = hooks.user;
    KXGiftHooks::shared().isLogin = hooks.isLogin;
    // Sign-in goes through makeLogin() and so can show a placeholder; the other three pages are
    // created directly. The presenting page must be owned by a shared_ptr, or shared_from_this()
    // throws.
    hooks.presentPopup = [](ui::ViewController& page, KXRoomHooks::Popup kind) {
        std::shared_ptr<ui::ViewController> root;
        // There is no default case: a kind without a case leaves root null, and
        // KXShellPopup::present() then shows nothing.
        switch (kind) {
            case KXRoomHooks::Popup::Login: root = shared().makeLogin(); break;
            case KXRoomHooks::Popup::BindPhone: root = KXBindingPhoneViewController::create(); break;
            case KXRoomHooks::Popup::Recharge: root = KXRechargeController::create(); break;
            case KXRoomHooks::Popup::VerifyPhone: root = KXVerifyBindingViewController::create(); break;
        }
        // Recharge and VerifyPhone get a corner radius of 4, Login and BindPhone one of 5.
        const bool round4 = kind == KXRoomHooks::Popup::Recharge || kind == KXRoomHooks::Popup::VerifyPhone;
        KXShellPopup::present(root, round4 ? 4 : 5, page.shared_from_this());
    };
    hooks.trackEvent = [](const std::string& id, const std::string& label, const Json::Value& params) {
        // Null, a non-object or an empty object counts as no parameters and takes the shorter
        // overload.
        if (params.isObject() && !params.empty()) {
            KXStatTool::trackEvent(id, label, params);
        } else {
            KXStatTool::trackEvent(id, label);
        }
    };
    // The chat bar and the chat login ask who is signed in.
    KXChatEnvironment::setLoginProvider([] { return KXGlobalObject::sharedKXGlobalObject().isLogin(); });
    // Asks the current play environment instead of the global object, so an environment set later
    // also answers for the chat.
    KXChatEnvironment::setBindMobileProvider([] { return KXPlayEnvironment::current().bindMobile(); });
    // Gives out the pointer held by the stored settings, the same config that GlobalPlayerSettings
    // writes to. The player settings must exist by the time the chat asks.
    KXChatEnvironment::setBarrageConfigProvider(
        [] { return KXGlobalObject::sharedKXGlobalObject().playerSettings()->barrageConfig; });
    BarrageTool::setNicknameProvider([] {
        auto& global = KXGlobalObject::sharedKXGlobalObject();
        // The nickname is empty when signed out and also when signed in without a user object, so
        // both are checked before the dereference.
        return global.isLogin() && global.user() ? global.user()->nickname : std::string();
    });
    // A settings control's change is kept at once, not only at the next background save.
    KXChatEnvironment::setBarrageConfigChangedHandler([](const KXBarrageConfig&) { KXGlobalObject::saveData(); });
    // No room info gives an empty fans title.
    KXUserLevelTool::setFansTitleProvider([] {
        auto info = KXGlobalObject::sharedKXGlobalObject().roomInfo();
        return info ? info->fansTitle : std::string();
    });
    // Loads the emoji table once; the chat client takes its mask from it.
    KXEmojiFile::sharedKXEmojiFile();
    // The chat list's fireworks come from the gifts module.
    gifts::installFireworkStage();

    // From here on the player panels read and write the stored settings through this adapter.
    KXPlayerSettingsAccess::setCurrent(std::make_shared<GlobalPlayerSettings>());
    // The P2P gateway: the core engine starts the first time the room page uses it.
    KXP2PGateway::setCurrent(ROR2IZado::sharedROR2IZado());
    DeviceTool::setVolumeProvider([] { return media::SystemVolume::shared().volume(); });
    // The answer comes from the status bar's orientation at the time of the call: true for either
    // landscape direction.
    CommonFunc::setOrientationProvider(
        [] { return ui::isLandscape(ui::Application::shared().statusBarOrientation()); });
}

// Fills the remaining page factories except login, settings and mine, which installAccountPages()
// sets. The browse hooks lead back into the shell for what the browse module does not own: rooms,
// statistics, the home bar, the launch ad and sign-in.
void KXShellPages::installBrowsePages() {
    auto& pages = shared();
    pages.home = [](const std::shared_ptr<MainController>& main) -> std::shared_ptr<ui::ViewController> {
        auto home = std::make_shared<KXHomeController>();
        // Set before the page is returned, so the main controller is already there when the page
        // loads.
        home->mainController = main;
        return home;
    };
    pages.allLive = []() -> std::shared_ptr<ui::ViewController> { return std::make_shared<KXAllLiveController>(); };
    pages.games = []() -> std::shared_ptr<ui::ViewController> { return std::make_shared<KXGamesController>(); };
    pages.entertainment = []() -> std::shared_ptr<ui::ViewController> { return std::make_shared<KXLiveController>(); };
    pages.search = []() -> std::shared_ptr<ui::ViewController> { return KXSearchController::create(); };
    pages.searchHistory = []() -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<KXSearchHistoryController>();
    };
    // The room page's strip of recommended rooms is the browse module's.
    KXRoomHooks::shared().showRecommendations = [](KXPlayController& page) { KXRoomRecommendView::showIn(page); };

    // Image views (the banner carousel) load through the app's picture cache.
    ui::ImageLoader::setFetcher([](const std::string& url, ui::ImageLoader::Done done) {
        // Only the last callback reports to the image view; the one before it is deliberately
        // empty. done is captured by value because the download can finish after this fetcher has
        // returned.
        HttpTool::downloadImage(url, nullptr, [](std::shared_ptr<ui::Image>, bool) {},
                                [done](std::shared_ptr<ui::Image> image) { done(std::move(image)); });
    });
    auto& hooks = KXBrowseHooks::shared();
    // The room page is made when a room is opened, so whichever room factory is set by then is
    // used, or the room placeholder if there is none.
    hooks.openRoom = [](ui::ViewController& page, const KXRoomConfig& config) {
        KXFadeTransition::present(page, shared().makeRoom(config), true);
    };
    hooks.trackEvent = [](const std::string& id, const std::string& label) { KXStatTool::trackEvent(id, label); };
    hooks.trackPageBegin = [](const std::string& page) { KXStatTool::trackPageBegin(page); };
    hooks.trackPageEnd = [](const std::string& page) { KXStatTool::trackPageEnd(page); };
    hooks.addHomeNavigation = [](ui::ViewController& page) { KXBaseViewController::addHomeNavigation(page); };
    // Returns null when the store has no ad, so the home page must be ready to go on without one.
    // When there is an ad, making it also hides the status bar. finish and jump are moved on, as
    // this closure has no further use for them.
    hooks.makeLaunchAd = [](const ui::Rect& frame, std::function<void()> finish,
                            std::function<void(const std::string&)> jump) -> std::shared_ptr<KXLaunchAd> {
        return KXShellLaunchAd::make(frame, std::move(finish), std::move(jump));
    };
    hooks.user = [] { return KXGlobalObject::sharedKXGlobalObject().user(); };
    hooks.isLogin = [] { return KXGlobalObject::sharedKXGlobalObject().isLogin(); };
    // Same sign-in page as the room's popup, but with a corner radius of 4 where the room uses 5.
    hooks.presentLogin = [](ui::ViewController& page) { KXShellPopup::present(shared().makeLogin(), 4, page.shared_from_this()); };
}

void KXShellPages::installAccountPages() {
    // The room and browse popups call makeLogin() when they open, so they pick up this page even
    // if their own install function ran earlier.
    shared().login = []() -> std::shared_ptr<ui::ViewController> { return KXLoginController::create(); };
    shared().settings = []() -> std::shared_ptr<ui::ViewController> { return KXSettingController::create(); };
    KXAccountEnvironment::setBarrageSettingsFactory(
        []() -> std::shared_ptr<ui::ViewController> { return KXSettingBarrageVC::create(); });
    // Signing out from an account page runs the same reset as the room's resetUserData hook.
    KXAccountEnvironment::setSignOut([] { KXGlobalObject::resetUserData(); });
    // Pushing, popping and closing need no wiring: the shell's popups are the kit's, which the
    // pages use by default.
    KXAccountEnvironment::setUserProvider([] { return KXGlobalObject::sharedKXGlobalObject().user(); });
    // The user and the sign-in flag are set by separate closures, and neither saves; storing them
    // takes a call of the saver below.
    KXAccountEnvironment::setUserSetter(
        [](std::shared_ptr<KXUser> user) { KXGlobalObject::sharedKXGlobalObject().setUser(std::move(user)); });
    KXAccountEnvironment::setLoginSetter([](bool on) { KXGlobalObject::sharedKXGlobalObject().setIsLogin(on); });
    KXAccountEnvironment::setSaver([] { KXGlobalObject::saveData(); });
    // Installs the mine tab as well, so start-up code that calls this function need not call
    // installMinePage() itself.
    installMinePage();
}

// Gives the mine tab its factory and the hooks through which it reaches pages of the account,
// gifts and browse modules without creating them itself.
void KXShellPages::installMinePage() {
    shared().mine = []() -> std::shared_ptr<ui::ViewController> { return KXMineController::create(); };
    auto& hooks = KXMineHooks::shared();
    hooks.isLoginProvider = [] { return KXGlobalObject::sharedKXGlobalObject().isLogin(); };
    hooks.makeUserInfo = []() -> std::shared_ptr<ui::ViewController> { return UserController::create(); };
    hooks.makeRecharge = []() -> std::shared_ptr<ui::ViewController> { return KXRechargeController::create(); };
    // The mine page picks the corner radius here, unlike the room hook, which derives it from the
    // kind of popup. The presenter must be owned by a shared_ptr.
    hooks.presentPopup = [](std::shared_ptr<ui::ViewController> root, double corner, ui::ViewController& from) {
        KXShellPopup::present(std::move(root), corner, from.shared_from_this());
    };
    hooks.makeSubscriptions = [](double height) -> std::shared_ptr<ui::ViewController> {
        return KXSubscibeController::initWithHeight(height);
    };
    // The mine page comes in as a weak pointer, so passing it here does not make the history page
    // an owner of its parent.
    hooks.makeHistory = [](double height, std::weak_ptr<KXMineController> mine) -> std::shared_ptr<ui::ViewController> {
        return KXHistoryController::initWithHeight(height, std::move(mine));
    };
    hooks.setHistoryEdit = [](ui::ViewController& history, bool editing) {
        // The hook receives a plain view controller, so the cast finds out whether it really is
        // the history page; any other page is left alone.
        if (auto* page = dynamic_cast<KXHistoryController*>(&history)) page->setIsEdit(editing);
    };
    hooks.clearHistory = [](ui::ViewController& history) {
        // Same check as for editing: deleteAll() runs only on a real history page.
        if (auto* page = dynamic_cast<KXHistoryController*>(&history)) page->deleteAll();
    };
}
