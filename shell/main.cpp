// korvel: the client, headless, on the main run loop. Reads KORVEL_HOME (the documents
// folder) and KORVEL_API_BASE (the API host), runs the start-up and serves until SIGINT or
// SIGTERM, saving its state on the way out.
//
//   korvel [--demo] [--seed-user ACCOUNT PASSWORD] [--run-seconds N] [--snapshot DIR]
//
//   --seed-user  signs in with that account (the silent sign-in client) and stores the user,
//                so that the next start signs in silently; then exits
//   --demo       after start-up: waits for the silent sign-in, loads the home list, opens its
//                first room, waits for the first video frame and the chat login, prints what
//                it did and exits (0 on success); bounded by --run-seconds (default 15)
//   --snapshot   at the end of the run: a PNG in DIR of the window, of each page presented
//                over it and of each tab in turn, named after the page (and of the open room)
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "account/KXUserStore.h"
#include "app/net/HomeTool.h"
#include "app/net/KXNetWorkManager.h"
#include "app/net/UserTool.h"
#include "shell/AppDelegate.h"
#include "shell/KXGlobalObject.h"
#include "shell/KXShellPages.h"
#include "shell/MainController.h"
#include "browse/KXHomeController.h"
#include "app/ui/KXAppConfig.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/render/PageSnapshots.h"
#include "platform/ui/render/Snapshot.h"
#include "room/KXPlayController.h"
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
    exitCode = code;
    base::RunLoop::main().stop();
}

void usage() {
    std::fprintf(stderr, "usage: korvel [--demo] [--seed-user ACCOUNT PASSWORD] [--run-seconds N] [--snapshot DIR]\n");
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

// The room the demo opened (null before).
std::shared_ptr<KXPlayController> demoRoom;

bool roomShowsVideo(const KXPlayController& room) {
    auto surface = room.player() ? room.player()->videoSurface() : nullptr;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    return surface && surface->videoView() && surface->videoView()->lastFrameRGB(w, h, rgb);
}

// Waits (polling the run loop) until the room shows a frame and its chat is logged in.
void watchRoom(bool framed, bool chatted) {
    auto room = demoRoom;
    if (!room) return finish(1);
    if (!framed && roomShowsVideo(*room)) {
        framed = true;
        say("first video frame of room " + room->roomConfig()->ID + " from " + room->player()->player()->contentURL());
    }
    if (!chatted && KXChatEnvironment::chatClient().connectState == BarrageTool::StateLoggedIn) {
        chatted = true;
        say("chat login to room " + room->roomConfig()->ID + " done");
    }
    if (framed && chatted) return finish(0);
    base::dispatchAfter(0.1, [framed, chatted] { watchRoom(framed, chatted); });
}

void writeSnapshots(AppDelegate& app, const std::string& dir);

void openFirstRoom(const std::shared_ptr<AppDelegate>& app, const Json::Value& reply) {
    std::string roomId;
    for (const auto& section : KXSafe::arrayFor(reply, "data")) {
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
    say("opening room " + roomId + " from the home list");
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
    main->selectTab(shown);
    for (const auto& path : shots.written()) say("snapshot " + path);
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false;
    std::string seedAccount, seedPassword;
    bool seed = false;
    double runSeconds = 15;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--seed-user" && i + 2 < argc) {
            seed = true;
            seedAccount = argv[++i];
            seedPassword = argv[++i];
        } else if (arg == "--snapshot" && i + 1 < argc) {
            snapshotDir = argv[++i];
        } else if (arg == "--run-seconds" && i + 1 < argc) {
            runSeconds = std::atof(argv[++i]);
            if (!(runSeconds > 0)) runSeconds = 15;
        } else {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int sigfd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    auto& loop = base::RunLoop::main();
    if (sigfd >= 0) {
        loop.addFd(sigfd, POLLIN, [sigfd](short) {
            signalfd_siginfo info{};
            while (read(sigfd, &info, sizeof info) == sizeof info) {
            }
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
        app->silentSignInFinished = [app](bool signedIn) {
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

    loop.run();
    if (demoRoom) {
        if (!snapshotDir.empty()) {
            const std::string path = snapshotDir + "/room-KXPlayController.png";
            if (ui::snapshot(demoRoom->view(), path)) say("snapshot " + path);
        }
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
    app->applicationWillTerminate();
    say("state saved");
    KXNetWorkManager::reset();
    if (sigfd >= 0) close(sigfd);
    return exitCode;
}
