#pragma once
// Where the shell gets the pages other modules build (tab pages, search, settings, login,
// the room page). Each has a plain placeholder until its module installs a factory.
#include <functional>
#include <memory>
#include <string>

#include "room/KXRoomConfig.h"

namespace ui {
class ViewController;
}
class MainController;

class KXShellPages {
public:
    enum Tab { kHome = 0, kAllLive = 1, kGames = 2, kEntertainment = 3, kMine = 4, kTabCount = 5 };
    using PageFactory = std::function<std::shared_ptr<ui::ViewController>()>;
    // The home page gets the main controller before it loads.
    using HomeFactory = std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<MainController>&)>;
    using RoomFactory = std::function<std::shared_ptr<ui::ViewController>(const KXRoomConfig&)>;

    static KXShellPages& shared();

    HomeFactory home;
    PageFactory allLive, games, entertainment, mine;
    PageFactory searchHistory, search, settings, login;
    // Must return a page that also is a KXRoomPage.
    RoomFactory room;

    std::shared_ptr<ui::ViewController> makeTab(int tab, const std::shared_ptr<MainController>& main) const;
    std::shared_ptr<ui::ViewController> makeSearchHistory() const;
    std::shared_ptr<ui::ViewController> makeSearch() const;
    std::shared_ptr<ui::ViewController> makeSettings() const;
    std::shared_ptr<ui::ViewController> makeLogin() const;
    std::shared_ptr<ui::ViewController> makeRoom(const KXRoomConfig& config) const;

    // Back to the placeholders (tests).
    void reset();

    // Start-up: the room module's room page becomes the room factory, and the room's hooks
    // reach the global state, the popups and the statistics.
    // Also the chat hooks (sign-in, barrage configuration and its changes, nickname, fans
    // title, the emoji table), the player settings over the stored ones, the system volume
    // and the orientation.
    static void installRoomPage();
    // The home, all-live, games and entertainment tabs, the search page, the watch-history popup,
    // the room page's recommendations and the browse hooks (rooms, statistics, home bar, launch
    // ad, the signed-in user, the sign-in popup).
    static void installBrowsePages();
    // The sign-in and settings pages and the account hooks over the global state.
    static void installAccountPages();
    // The mine tab over the global state's sign-in, with its popups in the shell's popup and
    // the personal information page, the recharge page of the gifts module and the browse
    // module's subscriptions and watch history. Called by installAccountPages().
    static void installMinePage();

    static const char* tabTitle(int tab);
};
