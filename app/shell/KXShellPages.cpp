#include "app/shell/KXShellPages.h"

#include "app/shell/KXPlaceholderController.h"
#include "app/shell/KXPlaceholderRoomController.h"

KXShellPages& KXShellPages::shared() {
    static KXShellPages pages;
    return pages;
}

const char* KXShellPages::tabTitle(int tab) {
    static const char* const titles[kTabCount] = {"首页", "直播", "游戏", "娱乐", "我的"};
    return tab >= 0 && tab < kTabCount ? titles[tab] : "";
}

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

void KXShellPages::reset() { *this = KXShellPages(); }
