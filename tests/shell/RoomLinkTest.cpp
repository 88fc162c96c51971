/*
 * These tests check how a room id gets from a link or a push into an open room page, and how the
 * dock switches pages. The first test covers parsing alone: what KXRoomLink accepts and what it
 * refuses. The second runs the started app, where an accepted id raises a dialog, and confirming
 * it posts an enter-room notification that opens a room page or reloads the one already open. The
 * third taps dock buttons and checks which page is on screen and how the popups follow. Both app
 * tests swap in a placeholder room page after launch() and step a manual clock past animations.
 */
#include "shell/KXPlaceholderRoomController.h"
#include "shell/KXShellPopup.h"
#include "browse/KXAllLiveController.h"
#include "browse/KXGamesController.h"
#include "browse/KXHomeController.h"
#include "browse/KXLiveController.h"
#include "platform/ui/PopupController.h"
#include "shell/KXRoomLink.h"
#include "shell/KXShellNotifications.h"
#include "shell/MainController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

// These tests are about links and in-place switching, not the room page itself.
void keepPlaceholderRoom() {
    // Replaces the room factory in the shared page table, so it has to run before a link is
    // confirmed. The placeholder keeps the config it was given and counts its reloads, which the
    // link test reads back.
    KXShellPages::shared().room = [](const KXRoomConfig& config) -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<KXPlaceholderRoomController>(config);
    };
}

TEST(KXRoomLinkTest, OnlyAPlainDecimalRoomIdIsTakenFromALink) {
    // The first four rows are accepted. They show that letter case in the scheme and in the key
    // does not matter, that escapes are decoded before the digit check (%31%30 becomes 10), that a
    // fragment is cut off, and that a repeated id passes if both values agree.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"korvel://room?roomid=1001", "1001"},
        {"KORVEL://?roomId=7", "7"},
        {"korvel://room?from=qq&roomid=%31%30#top", "10"},
        {"korvel://room?roomid=1001&roomid=1001", "1001"},
        {"korvel://room?roomid=1001&roomid=1002", std::nullopt},  // which one?
        {"korvel://room?roomid=", std::nullopt},
        {"korvel://room?roomid", std::nullopt},
        {"korvel://room?roomid=-5", std::nullopt},
        {"korvel://room?roomid=1e3", std::nullopt},
        {"korvel://room?roomid=1001%2F..%2Fuser", std::nullopt},
        {"korvel://room?roomid=../api/user/user.info", std::nullopt},
        {"korvel://room?roomid=1001%00", std::nullopt},
        {"korvel://room?roomid=%zz", std::nullopt},
        {"korvel://room?roomid=1234567890123456789", std::nullopt},  // 19 digits
        {"korvel://room?roomid=%20" "1001", std::nullopt},
        {"korvel://room/1001", std::nullopt},
        {"http://example.invalid/?roomid=1001", std::nullopt},
    };
    for (const auto& [url, id] : cases) EXPECT_EQ(KXRoomLink::roomIdFromURL(url), id) << url;

    Json::Value push(Json::objectValue);
    // A JSON integer is accepted as well as a string and comes back as decimal text. A negative
    // number, a fraction or a string with anything besides digits gives no id.
    push["roomid"] = 1002;
    EXPECT_EQ(KXRoomLink::roomIdFromPush(push), "1002");
    push["roomid"] = "1002 OR 1=1";
    EXPECT_EQ(KXRoomLink::roomIdFromPush(push), std::nullopt);
    push["roomid"] = -3;
    EXPECT_EQ(KXRoomLink::roomIdFromPush(push), std::nullopt);
    push["roomid"] = 2.5;
    EXPECT_EQ(KXRoomLink::roomIdFromPush(push), std::nullopt);
    // The first spelling is removed so that roomId is the only key left and has to be found by
    // itself.
    push.removeMember("roomid");
    push["roomId"] = "88";
    EXPECT_EQ(KXRoomLink::roomIdFromPush(push), "88");
}

TEST_F(ShellTest, SchemeLinkAsksFirstThenTheVisiblePageOpensTheRoom) {
    auto& app = launch();
    keepPlaceholderRoom();
    base::RunLoop::main().runUntilIdle();
    // The dialog list is shared, so it is emptied for the check further down that refused links
    // showed nothing.
    ui::test::clearAlerts();
    // Both watches start before the first link, so their sizes count from zero for the whole test.
    auto enters = watch(KX_NOTIFICATION_ENTERROOM);
    auto roomPages = watch(kNotificationEnterRoomPage);

    // Hostile ids: refused before any dialog.
    EXPECT_FALSE(app.openURL("korvel://room?roomid=1001%2F..%2Fuser"));
    EXPECT_FALSE(app.openURL("korvel://room?roomid=abc"));
    EXPECT_FALSE(app.openURL("qq123456://auth?token=x"));
    EXPECT_TRUE(ui::test::shownAlerts().empty());

    // A valid one: nothing happens until the user confirms.
    ASSERT_TRUE(app.openURL("korvel://room?roomid=1001"));
    auto dialog = ui::test::lastAlert();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->buttonTitles(), (std::vector<std::string>{"取消", "进入"}));
    dialog->tapButton("取消");
    EXPECT_TRUE(enters->empty());

    ASSERT_TRUE(app.openURL("korvel://room?roomid=1001"));
    ui::test::lastAlert()->tapButton("进入");
    ASSERT_EQ(enters->size(), 1u);
    EXPECT_EQ((*enters)[0].userInfo["roomId"].asString(), "1001");
    // The key is absent when a new page is opened and true when an open room switches, as the
    // second notification below shows.
    EXPECT_FALSE((*enters)[0].userInfo.isMember("isAlreadyInRoom"));
    // One page opened one room; the room page's own "enterRoom" did not ask for another.
    EXPECT_EQ(roomPages->size(), 1u);
    auto home = app.mainController()->currentPage();
    auto room = std::dynamic_pointer_cast<KXPlaceholderRoomController>(home->presentedViewController());
    ASSERT_TRUE(room);
    base::RunLoop::main().advance(400);  // the fade-in
    EXPECT_TRUE(room->isAppeared());
    EXPECT_EQ(room->config().ID, "1001");
    ASSERT_TRUE(global().roomConfig());
    EXPECT_EQ(global().roomConfig()->ID, "1001");
    // The loop starts at 1 because the home page at index 0 is the visible one and has presented
    // the room; the hidden tabs must not have answered the same notification.
    for (int i = 1; i < KXShellPages::kTabCount; ++i) {
        EXPECT_FALSE(app.mainController()->tabController(i)->topViewController()->presentedViewController()) << i;
    }

    // A push while the room is open: the room switches in place.
    Json::Value push(Json::objectValue);
    push["roomid"] = 1002;
    // The text under aps.alert becomes the message of the dialog.
    push["aps"]["alert"] = "主播开播了";
    EXPECT_FALSE(app.didReceiveRemoteNotification([] {
        Json::Value bad(Json::objectValue);
        bad["roomid"] = "1002;drop";
        return bad;
    }()));
    ASSERT_TRUE(app.didReceiveRemoteNotification(push));
    EXPECT_EQ(ui::test::lastAlert()->message, "主播开播了");
    ui::test::lastAlert()->tapButton("进入");
    ASSERT_EQ(enters->size(), 2u);
    EXPECT_TRUE((*enters)[1].userInfo["isAlreadyInRoom"].asBool());
    // The same page object goes from 1001 to 1002 with one reload, so the home page still presents
    // what it did before.
    EXPECT_EQ(room->reloadCount(), 1);
    EXPECT_EQ(room->config().ID, "1002");
    EXPECT_EQ(global().roomConfig()->ID, "1002");
    EXPECT_EQ(home->presentedViewController(), room);

    // Leaving clears the open room; the next link opens a new page.
    room->leaveRoom();
    // The clock runs past the closing animation before the global room is checked.
    base::RunLoop::main().advance(1000);
    EXPECT_FALSE(global().roomConfig());
    ASSERT_TRUE(app.openURL("korvel://room?roomid=1003"));
    ui::test::lastAlert()->tapButton("进入");
    auto next = std::dynamic_pointer_cast<KXPlaceholderRoomController>(home->presentedViewController());
    ASSERT_TRUE(next);
    // The old page is still held by room, so its address cannot be reused and the comparison
    // really proves a second page.
    EXPECT_NE(next, room);
    EXPECT_EQ(next->config().ID, "1003");
}

TEST_F(ShellTest, DockSwitchesTabsAndOnlyTheShownPageAppears) {
    auto& app = launch();
    keepPlaceholderRoom();
    base::RunLoop::main().runUntilIdle();
    auto main = app.mainController();
    ASSERT_EQ(main->selectedIndex(), 0);
    auto page = [&](int i) { return main->tabController(i)->topViewController(); };
    EXPECT_TRUE(page(0)->isAppeared());
    EXPECT_TRUE(main->dockButton(0)->isSelected());
    // The browse module's pages fill the first four tabs.
    EXPECT_TRUE(std::dynamic_pointer_cast<KXHomeController>(page(KXShellPages::kHome)));
    EXPECT_TRUE(std::dynamic_pointer_cast<KXAllLiveController>(page(KXShellPages::kAllLive)));
    EXPECT_TRUE(std::dynamic_pointer_cast<KXGamesController>(page(KXShellPages::kGames)));
    EXPECT_TRUE(std::dynamic_pointer_cast<KXLiveController>(page(KXShellPages::kEntertainment)));
    // The tabs from kMine on are compared by title only; their page types are not checked here.
    for (int i = KXShellPages::kMine; i < KXShellPages::kTabCount; ++i) {
        EXPECT_EQ(page(i)->title(), KXShellPages::tabTitle(i));
    }

    ASSERT_TRUE(ui::test::tap(main->dockButton(3)));
    EXPECT_EQ(main->selectedIndex(), 3);
    EXPECT_TRUE(page(3)->isAppeared());
    EXPECT_FALSE(page(0)->isAppeared());
    EXPECT_TRUE(page(3)->view()->window());
    // The page left behind loses its window, so it is taken out of the view tree and not just
    // covered.
    EXPECT_FALSE(page(0)->view()->window());
    EXPECT_TRUE(main->dockButton(3)->isSelected());
    EXPECT_FALSE(main->dockButton(0)->isSelected());
    // Pages fill the area right of the dock.
    auto frame = page(3)->view()->convertRectTo(page(3)->view()->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(frame.x(), MainController::kDockWidth);

    // The history popup opens from the page's bar and closes when the tab changes.
    auto history = page(3)->view()->viewWithIdentifier("historyButton");
    ASSERT_TRUE(history);
    ASSERT_TRUE(ui::test::tap(history));
    // Fetched before the tab changes, so the same popup object is checked when shown and again
    // when hidden.
    auto popup = main->searchPopup();
    EXPECT_FALSE(popup->isHidden());
    ASSERT_TRUE(ui::test::tap(main->dockButton(4)));
    base::RunLoop::main().advance(400);
    EXPECT_TRUE(popup->isHidden());
    EXPECT_EQ(main->selectedIndex(), 4);

    // Tapping the shown tab again changes nothing; the settings button opens its popup.
    ASSERT_TRUE(ui::test::tap(main->dockButton(4)));
    EXPECT_TRUE(page(4)->isAppeared());
    ASSERT_TRUE(ui::test::tap(main->settingButton()));
    // The settings popup is presented by the main controller itself and not by the page of the
    // selected tab.
    auto* settings = KXShellPopup::popupOf(main->presentedViewController());
    ASSERT_TRUE(settings);
    EXPECT_DOUBLE_EQ(settings->cornerRadius(), 4);
}

}  // namespace
