/*
 * Supplies the app's pages through replaceable factories and connects the room, chat and barrage
 * code to the app's global state. Each make method tries its factory and falls back to a
 * placeholder page when the factory is unset or returns null. installRoomPage fills the room
 * factory and the hooks, after which the room code reaches the user, popups and statistics through
 * those hooks.
 */
#include "app/shell/KXShellPages.h"

#include "app/shell/KXPlaceholderController.h"
#include "app/shell/KXPlaceholderRoomController.h"
#include "app/shell/KXGlobalObject.h"
#include "app/shell/KXPopupController.h"
#include "app/shell/KXStatTool.h"
#include "Network/Barrage/BarrageTool.h"
#include "chat/KXChatEnvironment.h"
#include "room/KXPlayController.h"
#include "room/KXRoomHooks.h"

KXShellPages& KXShellPages::shared() {
    static KXShellPages pages;
    return pages;
}

const char* KXShellPages::tabTitle(int tab) {
    static const char* const titles[kTabCount] = {"首页", "直播", "游戏", "娱乐", "我的"};
    return tab >= 0 && tab < kTabCount ? titles[tab] : "";
}

// Only the home factory receives the main controller. An unknown tab gives null, unlike a known
// tab without a page, which gives a placeholder with the tab's title.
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
    if (!page) page = std::make_shared<KXPlaceholderController>(tabTitle(tab));
    return page;
}

namespace {
// Shared fallback for the factories that take no argument. A factory that returns null is treated
// like one that is not set.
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

std::shared_ptr<ui::ViewController> KXShellPages::makeRoom(const KXRoomConfig& config) const {
    if (room) {
        if (auto page = room(config)) return page;
    }
    return std::make_shared<KXPlaceholderRoomController>(config);
}

// Assigning a fresh object drops the factories set on this one. Hooks and providers set by
// installRoomPage live in other objects and stay installed.
void KXShellPages::reset() { *this = KXShellPages(); }

void KXShellPages::installRoomPage() {
    // Writes to the shared instance, so a page set made separately does not get this room factory.
    shared().room = [](const KXRoomConfig& config) -> std::shared_ptr<ui::ViewController> {
        return KXPlayController::initWithPlayItem(config);
    };
    auto& hooks = KXRoomHooks::shared();
    hooks.setRoomConfig = [](std::shared_ptr<KXRoomConfig> config) {
        KXGlobalObject::sharedKXGlobalObject().setRoomConfig(std::move(config));
    };
    hooks.setRoomInfo = [](std::shared_ptr<KXRoomInfo> info) {
        KXGlobalObject::sharedKXGlobalObject().setRoomInfo(std::move(info));
    };
    // These hooks capture nothing and ask the global object on each call, so they follow a login
    // or logout without being installed again.
    hooks.user = [] { return KXGlobalObject::sharedKXGlobalObject().user(); };
    hooks.isLogin = [] { return KXGlobalObject::sharedKXGlobalObject().isLogin(); };
    hooks.resetUserData = [] { KXGlobalObject::resetUserData(); };
    hooks.presentPopup = [](ui::ViewController& page, KXRoomHooks::Popup kind) {
        std::shared_ptr<ui::ViewController> root;
        switch (kind) {
            // The login page is made when the popup is requested, so a login factory set after
            // installRoomPage still takes effect.
            case KXRoomHooks::Popup::Login: root = shared().makeLogin(); break;
            case KXRoomHooks::Popup::BindPhone: root = std::make_shared<KXPlaceholderController>("绑定手机", false); break;
            case KXRoomHooks::Popup::Recharge: root = std::make_shared<KXPlaceholderController>("充值", false); break;
        }
        auto popup = KXPopupController::create(root);
        // The popup keeps this radius until its view is loaded, so it can be set before
        // presenting.
        popup->setCornerRadius(kind == KXRoomHooks::Popup::Recharge ? 4 : 5);
        // Presented from the page that asked, not through presentOverCurrent, which would look up
        // the top-most controller itself.
        page.presentViewController(popup, true);
    };
    hooks.trackEvent = [](const std::string& id, const std::string& label, const Json::Value& params) {
        // Null, non-object and empty parameters all take the overload without parameters.
        if (params.isObject() && !params.empty()) {
            KXStatTool::trackEvent(id, label, params);
        } else {
            KXStatTool::trackEvent(id, label);
        }
    };
    // The chat bar and the chat login ask who is signed in.
    KXChatEnvironment::setLoginProvider([] { return KXGlobalObject::sharedKXGlobalObject().isLogin(); });
    KXChatEnvironment::setBarrageConfigProvider(
        [] { return KXGlobalObject::sharedKXGlobalObject().playerSettings()->barrageConfig; });
    BarrageTool::setNicknameProvider([] {
        auto& global = KXGlobalObject::sharedKXGlobalObject();
        // Without a login or a user object the nickname is an empty string, so the user pointer is
        // not dereferenced when null.
        return global.isLogin() && global.user() ? global.user()->nickname : std::string();
    });
}
