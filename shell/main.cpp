// korvel: the client on the main run loop. Reads KORVEL_HOME (the documents folder) and
// KORVEL_API_BASE (the API host), runs the start-up and serves until SIGINT or SIGTERM (or
// the window is closed), saving its state on the way out. With a display it shows the key
// window in a desktop window and plays sound; without one, or with --headless, it runs
// headless.
//
//   korvel [--headless] [--scale N] [--demo [--room ID] [--room-seconds S]] [--seed-user ACCOUNT PASSWORD]
//          [--run-seconds N] [--snapshot DIR]
//
//   --headless   no window and no sound, even with a display
//   --scale      pixels per point of the window (default 1: 1024 x 768)
//   SIGUSR1      with --snapshot: a picture of the key window as it is now (window-now-<n>.png)
//   --seed-user  signs in with that account (the silent sign-in client) and stores the user,
//                so that the next start signs in silently; then exits
//   --demo       after start-up: waits for the silent sign-in, loads the home list, searches
//                for a keyword the stand-in knows and prints the results, opens the home list's
//                first room, waits for the first video frame and the chat login, sends the
//                cheapest gift and prints the new balance, waits for a firework the chat
//                server pushes, goes full screen and back, prints what it did and exits (0 on
//                success); bounded by --run-seconds (default 15). A room played through the
//                core engine also prints its channel's stream URL at the first frame and, at
//                the end, its bytes from the CDN and from peers
//   --room       the room the demo opens instead of the home list's first
//   --room-seconds  how long the room plays on at the end of the demo's road (default 0)
//   --snapshot   a PNG in DIR of the window, of each page presented over it and of each tab
//                in turn, named after the page, of the mine tab's subscriptions and watch
//                history, of the search page, of each account popup page, of the player's two
//                control overlays, of the recharge page and its success page; with --demo also
//                of the room as it opened, with its gift panel open, with a firework waiting
//                and in full screen. Each picture waits until the page settled (no animation
//                running, no request in flight, no loading cover) or a bound passed
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "account/KXAboutUsVC.h"
#include "account/KXAdviceVC.h"
#include "account/KXBindingPhoneViewController.h"
#include "account/KXSettingController.h"
#include "account/KXUserStore.h"
#include "account/KXVerifyBindingViewController.h"
#include "account/UserController.h"
#include "app/net/HomeTool.h"
#include "app/net/KXNetWorkManager.h"
#include "app/net/UserTool.h"
#include "shell/AppDelegate.h"
#include "shell/KXGlobalObject.h"
#include "shell/KXShellPages.h"
#include "shell/KXShellPopup.h"
#include "shell/MainController.h"
#include "account/KXMineController.h"
#include "browse/KXHomeController.h"
#include "gifts/IAPTool.h"
#include "gifts/KXRechargeController.h"
#include "gifts/KXRechargeOKController.h"
#include "browse/KXSearchController.h"
#include "app/ui/KXAppConfig.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/PageSnapshots.h"
#include "platform/ui/render/Snapshot.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/desktop/DesktopWindow.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/Player.h"
#include "p2p/core/api/HaldorNet.h"
#include "room/KXPlayController.h"
#include "room/KXLoadingManager.h"
#include "room/KXPlayerControls.h"
#include "room/KXPlayerNotifications.h"
#include "platform/ui/Animation.h"
#include "shell/KXShellPopup.h"
#include "Network/Barrage/BarrageTool.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXEmojiFile.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/NotificationCenter.h"

namespace {

int exitCode = 0;

void say(const std::string& text) {
    std::printf("korvel: %s\n", text.c_str());
    std::fflush(stdout);
}

void finish(int code) {
    // A room played through the core engine: how much of it came from other engines.
    HaldorNet::ChannelTotals totals;
    if (HaldorNet::NXGetChannelTotals(totals) == 0) {
        uint64_t all = totals.cdnBytes + totals.peerBytes;
        char text[160];
        std::snprintf(text, sizeof text, "core engine bytes: %llu from the CDN, %llu from peers (%.1f%% from peers), %d peer(s)",
                      (unsigned long long)totals.cdnBytes, (unsigned long long)totals.peerBytes,
                      all ? 100.0 * double(totals.peerBytes) / double(all) : 0.0, totals.peers);
        say(text);
    }
    exitCode = code;
    base::RunLoop::main().stop();
}

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: korvel [--headless] [--scale N] [--demo [--room ID] [--room-seconds S]]\n"
                 "              [--seed-user ACCOUNT PASSWORD] [--run-seconds N] [--snapshot DIR]\n"
                 "  --headless            no window and no sound, even when a display is present\n"
                 "  --scale N             pixels per point of the window (default 1: 1024 x 768)\n"
                 "  --demo                sign in, open the first room, send a gift, see a firework, go full\n"
                 "                        screen and back, then exit (0 on success)\n"
                 "  --room ID             with --demo: the room to open (default: the first on the home page)\n"
                 "  --room-seconds S      with --demo: how long the room keeps playing at the end\n"
                 "  --seed-user A P       sign in as account A with password P, store the user and exit\n"
                 "  --run-seconds N       bound of --demo and --seed-user (default 15)\n"
                 "  --snapshot DIR        PNG pictures of every page in DIR (with --demo also of the room);\n"
                 "                        SIGUSR1 then adds the key window as it is now (window-now-<n>.png)\n"
                 "  --help                this list\n"
                 "Environment: KORVEL_HOME (documents folder), KORVEL_API_BASE (API host).\n"
                 "In the window: click to tap, drag to pan or swipe, hold to long-press, wheel to scroll,\n"
                 "type into the focused field, Escape leaves full screen or closes the top popup.\n");
}

// The open room page over the current tab, if any.
std::shared_ptr<KXPlayController> openRoom(AppDelegate& app) {
    auto main = app.mainController();
    auto page = main ? main->currentPage() : nullptr;
    return page ? std::dynamic_pointer_cast<KXPlayController>(page->presentedViewController()) : nullptr;
}

// The desktop window over the app's key window, when there is a display.
std::unique_ptr<ui::DesktopWindow> openDesktop(AppDelegate& app, double scale) {
    if (!ui::DesktopWindow::displayAvailable()) {
        say("no display: running headless");
        return nullptr;
    }
    ui::DesktopWindow::Options options;
    options.scale = scale;
    std::string error;
    auto desktop = ui::DesktopWindow::open(options, &error);
    if (!desktop) {
        say("no window (" + error + "): running headless");
        return nullptr;
    }
    desktop->onQuit = [] {
        say("window closed");
        finish(0);
    };
    desktop->onEscape = [&app] {
        auto room = openRoom(app);
        if (!room || !room->player() || !room->player()->isFullScreen()) return false;
        base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
        return true;
    };
    // Minimised or hidden, the app is in the background; each observer has run when this says so.
    auto& center = base::NotificationCenter::defaultCenter();
    for (const char* name : {ui::kApplicationDidEnterBackground, ui::kApplicationDidBecomeActive}) {
        const bool background = std::string(name) == ui::kApplicationDidEnterBackground;
        center.addObserver(name, [background](const base::Notification&) {
            base::dispatchMain([background] {
                const char* timer = !HaldorNet::PlaytimeTimerValid() ? "absent"
                                    : HaldorNet::PlaytimeTimerPaused()  ? "paused"
                                                                        : "running";
                say(std::string(background ? "in the background" : "active again") + "; engine play-time timer " +
                    timer);
            });
        }, desktop.get());
    }
    media::AudioOutput::setEnabled(true);
    desktop->start();
    say("window open");
    return desktop;
}

void printHomeList(const Json::Value& reply) {
    Json::Value sections = KXSafe::arrayFor(reply, "data");
    say("home list: " + std::to_string(sections.size()) + " section(s)");
    for (const auto& section : sections) {
        Json::Value rooms = KXSafe::arrayFor(section, "lists");
        say("  " + KXSafe::stringFor(section, "title") + ": " + std::to_string(rooms.size()) + " room(s)");
        for (const auto& room : rooms) {
            say("    room " + KXSafe::stringFor(room, "roomId") + " \"" + KXSafe::stringFor(room, "title") + "\" by " +
                KXSafe::stringFor(room, "nickname") + ", " + KXSafe::stringFor(room, "online") + " online");
        }
    }
}

// Where the page pictures go ("" for none).
std::string snapshotDir;

// The room the demo opened (null before), and the one --room asked for ("": the first).
std::shared_ptr<KXPlayController> demoRoom;
std::string demoRoomId;
double demoRoomSeconds = 0;

bool roomShowsVideo(const KXPlayController& room) {
    auto surface = room.player() ? room.player()->videoSurface() : nullptr;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    return surface && surface->videoView() && surface->videoView()->lastFrameRGB(w, h, rgb);
}

// Runs the loop until no animation runs, no API request is in flight and the loading overlay
// has left the page (or boundMs passed), so a picture never shows a cover about to go.
void settlePage(const std::shared_ptr<ui::View>& page, int64_t boundMs = 3000) {
    auto quiet = [page] {
        auto& net = KXNetWorkManager::defaultManager();
        for (int type : {KXNetWorkManager::kMainClient, KXNetWorkManager::kSilentClient, KXNetWorkManager::kStaticClient}) {
            if (net.pendingCount(type) > 0) return false;
        }
        if (ui::Animator::runningCount() > 0) return false;
        if (!page) return true;
        auto& loading = KXLoadingManager::sharedKXLoadingManager();
        for (const auto* panel : {&loading.firstLoading(), &loading.loading()}) {
            if (*panel && !(*panel)->isHidden() && (*panel)->superview() && (*panel)->window()) return false;
        }
        return true;
    };
    base::RunLoop::main().runUntil(quiet, boundMs);
}

void writeRoomSnapshot(const std::string& name) {
    if (snapshotDir.empty() || !demoRoom) return;
    const std::string path = snapshotDir + "/" + name;
    if (ui::snapshot(demoRoom->view(), path)) say("snapshot " + path);
}

bool waitDemo(const std::function<bool()>& done, int64_t ms) { return base::RunLoop::main().runUntil(done, ms); }

// The room's road once it plays: a gift sent from the room panel (the new balance printed),
// the firework the stand-in's chat script lights, full screen and back; pictures of each.
void roomRoad() {
    auto room = demoRoom;
    settlePage(room->view());
    writeRoomSnapshot("room-KXPlayController.png");

    if (!waitDemo([&] { return !room->gifts().empty(); }, 3000)) {
        say("the room's gift list did not load");
        return finish(1);
    }
    room->barGiftBtnClicked();
    settlePage(room->view(), 1000);
    writeRoomSnapshot("room-gift-panel.png");
    auto gifts = room->gifts();
    auto gift = *std::min_element(gifts.begin(), gifts.end(), [](const auto& a, const auto& b) {
        return a->price < b->price;
    });
    bool sent = false;
    room->updateAccountInfo = [&sent, gift](int64_t gold, int64_t coin) {
        sent = true;
        say("sent gift " + gift->name + " x1; balance now " + std::to_string(gold) + " 金币, " +
            std::to_string(coin) + " 柯维币");
    };
    room->sendGift(gift, 1);
    if (!waitDemo([&] { return sent; }, 3000)) {
        say("the gift was not sent");
        return finish(1);
    }
    room->updateAccountInfo = nullptr;
    room->giftView()->hideWithAnimation();
    settlePage(room->view(), 1000);

    auto strip = [room] {
        auto list = room->barrageView();
        return list && list->waitFireworkView && !list->waitFireworkView->isHidden();
    };
    if (waitDemo(strip, 8000)) {
        say("a firework lit by another viewer is waiting in the chat list");
        writeRoomSnapshot("room-firework.png");
    } else {
        say("no firework was pushed (run the stand-in with chat.script)");
        return finish(1);
    }

    // The room's activities: the fans rank slid in and the lottery over the room.
    room->rankView()->showWithAnimation();
    auto lottery = room->lotteryView();
    lottery->resetSlots();
    lottery->setHidden(false);
    room->view()->bringSubviewToFront(lottery);
    auto rank = room->rankView();
    waitDemo([rank] { return rank->frame().x() - rank->endX() < 0.5; }, 2000);
    settlePage(room->view(), 1000);
    writeRoomSnapshot("room-lottery-fans-rank.png");
    lottery->hideSlotsView();
    room->rankView()->hideWithAnimation();
    settlePage(room->view(), 1000);

    base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
    settlePage(nullptr, 1000);
    writeRoomSnapshot("room-full-screen.png");
    say(room->player()->isFullScreen() ? "full screen" : "full screen did not open");
    base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
    settlePage(nullptr, 1000);
    // --room-seconds: the room plays on before the demo ends (the demo's swarm shares meanwhile).
    if (demoRoomSeconds > 0) waitDemo([] { return false; }, int64_t(demoRoomSeconds * 1000));
    finish(room->player()->isFullScreen() ? 1 : 0);
}

// Waits (polling the run loop) until the room shows a frame and its chat is logged in.
void watchRoom(bool framed, bool chatted) {
    auto room = demoRoom;
    if (!room) return finish(1);
    if (!framed && roomShowsVideo(*room)) {
        framed = true;
        say("first video frame of room " + room->roomConfig()->ID + " from " + room->player()->player()->contentURL());
        HaldorNet::ChannelTotals totals;
        if (HaldorNet::NXGetChannelTotals(totals) == 0) say("core engine channel " + totals.url);
    }
    if (!chatted && KXChatEnvironment::chatClient().connectState == BarrageTool::StateLoggedIn) {
        chatted = true;
        say("chat login to room " + room->roomConfig()->ID + " done");
    }
    if (framed && chatted) return roomRoad();
    base::dispatchAfter(0.1, [framed, chatted] { watchRoom(framed, chatted); });
}

void writeSnapshots(AppDelegate& app, const std::string& dir);

// SIGUSR1 with --snapshot: the key window as the renderer draws it now, at the window's scale
// (window-now-<n>.png), to set beside a screenshot of the window.
// One line per visible view, in window points: "Class x y w h text" (a label's text, a
// button's title), the key window's tree and then the alerts'. A test finds what to click here.
void writeViews(const ui::View& view, std::FILE* out) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    const ui::Rect r = view.convertRectTo(view.bounds(), nullptr);
    std::string text;
    if (auto* label = dynamic_cast<const ui::Label*>(&view))
        text = label->attributedText() ? label->attributedText()->string() : label->text();
    if (auto* button = dynamic_cast<const ui::Button*>(&view)) text = button->currentTitle();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(out, "%s %.1f %.1f %.1f %.1f %s\n", view.className().c_str(), r.x(), r.y(), r.width(), r.height(),
                 text.c_str());
    for (const auto& sub : view.subviews()) writeViews(*sub, out);
}

void writeWindowNow(double scale) {
    static int count = 0;
    auto* window = ui::Window::keyWindow();
    if (snapshotDir.empty() || !window) return;
    ui::SnapshotOptions options;
    options.scale = scale;
    options.background = ui::Color::black();
    const std::string base = snapshotDir + "/window-now-" + std::to_string(++count);
    window->layoutIfNeeded();
    if (std::FILE* out = std::fopen((base + ".txt").c_str(), "w")) {
        writeViews(*window, out);
        for (ui::Window* above : ui::Window::windowsAboveKey()) writeViews(*above, out);
        std::fclose(out);
    }
    if (ui::snapshot(*window, base + ".png", options)) say("snapshot " + base + ".png");
}

// The search page over the home page for a keyword the stand-in knows: prints what each list
// found (and pictures the page), then closes it.
void searchDemo(AppDelegate& app) {
    static const char* const kKeyword = "英雄";
    auto main = app.mainController();
    auto home = main ? main->currentPage() : nullptr;
    auto page = std::dynamic_pointer_cast<KXSearchController>(KXShellPages::shared().makeSearch());
    if (!home || !page) return say("the search page did not open");
    home->presentViewController(page, false);
    page->searchWithText(kKeyword);
    auto live = page->resultList(0), anchors = page->resultList(1);
    base::RunLoop::main().runUntil([&] { return !live->dataArr().empty() && !anchors->dataArr().empty(); }, 3000);
    say(std::string("search \"") + kKeyword + "\": " + std::to_string(live->totalCount()) + " live room(s), " +
        std::to_string(anchors->totalCount()) + " anchor(s)");
    for (const auto& list : {live, anchors}) {
        const char* kind = list == live ? "live room" : "anchor";
        for (size_t i = 0; i < list->dataArr().size() && i < 3; ++i) {
            const auto& result = list->dataArr()[i];
            say(std::string("  ") + kind + " " + result->ID() + " \"" + result->atrributedTitle().string() + "\" by " +
                result->atrributedNickname().string());
        }
    }
    if (!snapshotDir.empty()) {
        ui::PageSnapshots shots(snapshotDir);
        if (auto path = shots.write(*page->view(), "search-KXSearchController"); !path.empty()) say("snapshot " + path);
    }
    home->dismissViewController(false);
}

void openFirstRoom(const std::shared_ptr<AppDelegate>& app, const Json::Value& reply) {
    std::string roomId = demoRoomId;
    for (const auto& section : KXSafe::arrayFor(reply, "data")) {
        if (!roomId.empty()) break;
        for (const auto& room : KXSafe::arrayFor(section, "lists")) {
            roomId = KXSafe::stringFor(room, "roomId");
            if (!roomId.empty()) break;
        }
        if (!roomId.empty()) break;
    }
    if (roomId.empty()) {
        say("the home list has no room to open");
        return finish(1);
    }
    // The tabs are pictured before the room covers them, once the home page shows its list.
    if (!snapshotDir.empty()) {
        auto main = app->mainController();
        auto home = main ? std::dynamic_pointer_cast<KXHomeController>(main->currentPage()) : nullptr;
        if (home) base::RunLoop::main().runUntil([&] { return !home->dataArr().empty(); }, 3000);
        writeSnapshots(*app, snapshotDir);
    }
    searchDemo(*app);
    say("opening room " + roomId + (demoRoomId.empty() ? " from the home list" : ""));
    Json::Value info;
    info["roomId"] = roomId;
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_ENTERROOM, info, info);
    auto page = app->mainController() ? app->mainController()->currentPage() : nullptr;
    demoRoom = page ? std::dynamic_pointer_cast<KXPlayController>(page->presentedViewController()) : nullptr;
    if (!demoRoom) {
        say("the room page did not open");
        return finish(1);
    }
    watchRoom(false, false);
}

void loadHome(const std::shared_ptr<AppDelegate>& app) {
    say("loading the home list");
    HomeTool::loadAppIndex(
        [app](const Json::Value& reply) {
            printHomeList(reply);
            openFirstRoom(app, reply);
        },
        [](const Json::Value& reply) {
            say("home list refused: " + KXSafe::stringFor(reply, "message"));
            finish(1);
        },
        [](const NetError& error) {
            say("home list failed: " + error.message);
            finish(1);
        },
        false);
}

void seedUser(const std::string& account, const std::string& password) {
    say("signing in as " + account + " to store the user");
    UserTool::loginWithAccount(
        account, password, "", "", true,
        [account, password](const Json::Value& reply) {
            if (!UserTool::isSignInReply(reply)) {
                say("sign-in refused: " + KXSafe::stringFor(reply, "message"));
                return finish(1);
            }
            auto user = KXUser::fromJson(reply["data"]);
            if (user->account.empty()) user->account = account;
            user->password = password;
            auto& global = KXGlobalObject::sharedKXGlobalObject();
            global.setUser(user);
            global.setIsLogin(true);
            if (!KXGlobalObject::saveData()) {
                say("could not store the user");
                return finish(1);
            }
            say("stored user " + user->nickname + " (uid " + user->uid + ")");
            finish(0);
        },
        [](const Json::Value& reply) {
            say("sign-in refused: " + KXSafe::stringFor(reply, "message"));
            finish(1);
        },
        [](const NetError& error) {
            say("sign-in failed: " + error.message);
            finish(1);
        });
}

// The recharge page in its popup over the tabs, then the success page pushed onto it (as after
// a confirmed purchase of the 98-yuan product); the popup closes again.
void writeWalletSnapshots(ui::PageSnapshots& shots, ui::Window& window, const std::shared_ptr<MainController>& main) {
    auto settle = [] { base::RunLoop::main().runUntil([] { return false; }, 300); };
    auto popup = KXShellPopup::present(KXRechargeController::create(), 5, main);
    if (!popup) return;
    settle();
    shots.write(window, "recharge-KXRechargeController");
    auto ok = KXRechargeOKController::create();
    ok->dict = IAPTool::productEntry("com.pelkora.korvelHD.6860gold");
    popup->pushViewController(ok, false);
    settle();
    shots.write(window, "recharge-KXRechargeOKController");
    bool closed = false;
    popup->dismiss([&closed] { closed = true; });
    base::RunLoop::main().runUntil([&closed] { return closed; }, 2000);
}

void writeSnapshots(AppDelegate& app, const std::string& dir) {
    auto window = app.window();
    auto main = app.mainController();
    if (!window || !main) return;
    ui::PageSnapshots shots(dir);
    shots.writeWindow(*window);
    int shown = main->selectedIndex();
    shots.writeTabs(*window, KXShellPages::kTabCount, [&](int i) {
        main->selectTab(i);
        return main->currentPage();
    });
    // The mine tab's two hosted pages, each once its list is in.
    main->selectTab(KXShellPages::kMine);
    auto nav = main->tabController(KXShellPages::kMine);
    if (auto mine = std::dynamic_pointer_cast<KXMineController>(nav ? nav->topViewController() : nullptr)) {
        auto settle = [] { base::RunLoop::main().runUntil([] { return false; }, 300); };
        settle();
        shots.write(*window, "mine-subscriptions-KXSubscibeController");
        mine->middleHeader->itemClick(*mine->middleHeader->historyBtn);
        settle();
        shots.write(*window, "mine-history-KXHistoryController");
        mine->middleHeader->itemClick(*mine->middleHeader->subscribeBtn);
    }
    main->selectTab(shown);

    // The pages no tab shows on its own, each in its popup over the window.
    auto settle = [window] { settlePage(window, 1000); };
    const std::vector<std::shared_ptr<ui::ViewController>> popups = {
        KXBindingPhoneViewController::create(), KXVerifyBindingViewController::create(), UserController::create(),
        KXSettingController::create(),          KXAdviceVC::create(),                    KXAboutUsVC::create()};
    for (const auto& page : popups) {
        auto popup = KXShellPopup::present(page, 4, main);
        if (!popup) continue;
        settle();
        shots.write(*window, "popup-" + ui::PageSnapshots::pageName(*page));
        // An alert the page raised (the binding offer) belongs to its picture only.
        for (const auto& alert : ui::test::visibleAlerts()) alert->dismiss();
        popup->dismiss();
        settle();
    }
    // The player's control overlays over a grey full-screen picture: live, then chat mode.
    auto picture = ui::View::create(ui::Screen::main().bounds());
    picture->setBackgroundColor(ui::Color::darkGray());
    auto controls = KXPlayerControls::initWithFrame(picture->bounds(), {}, nullptr);
    picture->addSubview(controls);
    shots.write(*picture, "overlay-KXLiveControl");
    controls->setControlStyle(KXPlayerControls::kChat);
    settle();  // the live bars fade out first
    shots.write(*picture, "overlay-KXChatControl");
    writeWalletSnapshots(shots, *window, main);
    for (const auto& path : shots.written()) say("snapshot " + path);
}

}  // namespace

int main(int argc, char** argv) {
    media::Player::setUpProcessMemory();
    bool demo = false;
    std::string seedAccount, seedPassword;
    bool seed = false;
    bool headless = false;
    double scale = 1;
    double runSeconds = 15;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--headless") {
            headless = true;
        } else if (arg == "--scale" && i + 1 < argc) {
            scale = std::atof(argv[++i]);
            if (!(scale > 0 && scale <= 4)) scale = 1;
        } else if (arg == "--seed-user" && i + 2 < argc) {
            seed = true;
            seedAccount = argv[++i];
            seedPassword = argv[++i];
        } else if (arg == "--room" && i + 1 < argc) {
            demoRoomId = argv[++i];
        } else if (arg == "--room-seconds" && i + 1 < argc) {
            demoRoomSeconds = std::max(0.0, std::atof(argv[++i]));
        } else if (arg == "--snapshot" && i + 1 < argc) {
            snapshotDir = argv[++i];
        } else if (arg == "--run-seconds" && i + 1 < argc) {
            runSeconds = std::atof(argv[++i]);
            if (!(runSeconds > 0)) runSeconds = 15;
        } else {
            const bool help = arg == "--help" || arg == "-h";
            usage(help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int sigfd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    auto& loop = base::RunLoop::main();
    if (sigfd >= 0) {
        loop.addFd(sigfd, POLLIN, [sigfd, scale](short) {
            signalfd_siginfo info{};
            bool stop = false, picture = false;
            while (read(sigfd, &info, sizeof info) == sizeof info) {
                (info.ssi_signo == SIGUSR1 ? picture : stop) = true;
            }
            if (picture) writeWindowNow(scale);
            if (!stop) return;
            say("stopping");
            finish(0);
        });
    }

    say("documents " + base::documentsDir() + ", API " + KXAppConfig::shared().apiBase());
    say("resources " + KXEmojiFile::defaultResourceDir() + ": " +
        std::to_string(KXEmojiFile::emojiFiles(KXEmojiFile::defaultResourceDir()).size()) + " emoji pack(s)");
    if (seed) {
        seedUser(seedAccount, seedPassword);
        base::dispatchAfter(runSeconds, [] {
            say("timed out");
            finish(1);
        });
        loop.run();
        KXNetWorkManager::reset();
        return exitCode;
    }

    auto app = std::make_shared<AppDelegate>();
    if (demo) {
        // Weak: the app keeps this block, so a strong hold would keep the app past exit.
        std::weak_ptr<AppDelegate> weakApp = app;
        app->silentSignInFinished = [weakApp](bool signedIn) {
            auto app = weakApp.lock();
            if (!app) return;
            auto& global = KXGlobalObject::sharedKXGlobalObject();
            auto user = global.user();
            if (signedIn && user) {
                say("signed in silently as " + user->nickname + " (uid " + user->uid + ")");
            } else if (global.isLogin()) {
                say("silent sign-in did not succeed; keeping the stored user");
            } else {
                say("no stored user: browsing signed out");
            }
            loadHome(app);
        };
        base::dispatchAfter(runSeconds, [] {
            say("timed out");
            finish(1);
        });
    }
    auto& global = KXGlobalObject::sharedKXGlobalObject();
    say(global.isLogin() && global.user() ? "stored user " + global.user()->account + " is signed in"
                                          : "no user signed in");
    app->didFinishLaunching();
    std::string steps;
    for (const auto& s : app->steps()) steps += (steps.empty() ? "" : " ") + s;
    say("start-up: " + steps);

    auto desktop = headless ? nullptr : openDesktop(*app, scale);
    loop.run();
    if (!demoRoom) demoRoom = openRoom(*app);  // a room the person opened in the window
    if (demoRoom) {
        auto presenter = demoRoom->presentingViewController();
        demoRoom->leaveRoom();
        demoRoom.reset();
        // The page fades out before it lets go; the home page must show again.
        bool closed = base::RunLoop::main().runUntil(
            [&] { return !presenter || !presenter->presentedViewController(); }, 2000);
        if (closed) {
            say("left the room");
        } else {
            say("the room page did not close");
            if (exitCode == 0) exitCode = 1;
        }
    }
    if (desktop) base::NotificationCenter::defaultCenter().removeObserver(desktop.get());
    desktop.reset();
    app->applicationWillTerminate();
    say("state saved");
    KXNetWorkManager::reset();
    if (sigfd >= 0) close(sigfd);
    return exitCode;
}
