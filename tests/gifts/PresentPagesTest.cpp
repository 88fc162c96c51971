// The partner-game gift packs on screen: the tiles, the side panel's choice and claim, and the
// account page with its server picker and received page, claiming through the room's chat
// client against the stand-in chat server and API over loopback, on the manual clock.
#include <gtest/gtest.h>

#include "Network/Barrage/BarrageTool.h"
#include "chat/KXChatEnvironment.h"
#include "gifts/KXPresentCell.h"
#include "gifts/KXPresentView.h"
#include "gifts/KXPresentWebTool.h"
#include "gifts/KXTvrReceiveController.h"
#include "gifts/KXTvrSelectController.h"
#include "gifts/KXTvrUserController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/TableViewCell.h"
#include "tests/gifts/GiftTestSupport.h"
#include "tools/standin/ChatServer.h"

namespace {

// Tests the partner-game packs from a single tile up to a claim that travels through the chat
// client to the chat server and comes back as a new page. PresentPagesTest owns the chat client
// and clears shared state after each test; AccountPageTest adds a presenter, a popup and the
// account page. A successful claim reaches the panel by notification, as the picked server reaches
// the account page. Throughout, a pack's status is "0" when it can be claimed, "1" while the watch
// time is too short and "2" once received. Tests that talk to the chat server call joinChat()
// first.
KXPresentInfoPtr pack(const std::string& name, const std::string& status, const std::string& needTime) {
    auto p = std::make_shared<KXPresentInfo>();
    p->name = name;
    p->status = status;
    p->needTime = needTime;
    return p;
}

class PresentPagesTest : public GiftTest {
protected:
    void SetUp() override {
        GiftTest::SetUp();
        ui::test::clearAlerts();
    }
    void TearDown() override {
        if (chat_) {
            // Only tests that called joinChat() have a client. Socket and timer are stopped while
            // it still exists, so neither carries on into the next test, and the fixture's own
            // reference goes after the environment has been reset.
            chat_->closeSocket();
            chat_->stopTimer();
        }
        KXChatEnvironment::reset();
        // The web tool is one shared object that keeps the server list it has loaded. A list left
        // over from one test would keep the next from sending its request, and the test of a
        // failed load needs to start without one.
        KXPresentWebTool::sharedKXPresentWebTool()->clearData();
        ui::test::clearAlerts();
        chat_.reset();
        GiftTest::TearDown();
    }
    // Pending work runs first, so an alert raised from queued work is found as well. The latest
    // alert is given however old it is, so tests clear the alerts where a leftover could be
    // mistaken for a new one.
    static std::string lastAlertText() {
        ui::test::runUntilIdle();
        auto alert = ui::test::lastAlert();
        return alert ? alert->message : "";
    }
    std::shared_ptr<KXPresentView> makePanel() {
        // The frame starts at x = 1024, just past the right edge of the 1024-wide screen, and is
        // 0.34 × 1024 = 348.16 wide.
        auto panel = KXPresentView::create({1024, 20, 0.34 * 1024, 768});
        showInWindow(panel);
        return panel;
    }
    // The room's chat client, logged in to the stand-in's chat server.
    void joinChat() {
        auto server = standin()->feature<standin::ChatServer>("chat");
        chat_ = std::make_shared<BarrageTool>();
        // The pages and the web tool are not handed the client; they find it through the
        // environment, so it has to be registered before they are used.
        KXChatEnvironment::setChatClient(chat_);
        chat_->userUid = "501";
        chat_->userGid = 9001;
        chat_->userSid = "s-501";
        chat_->userTimeStamp = 1700000000;
        Json::Value servers;
        Json::Value entry;
        entry["ip"] = "127.0.0.1";
        // The port is asked of the running server and passed on as text inside the server entry.
        entry["port"] = std::to_string(server->port());
        entry["chatroom_id"] = 10005;
        servers.append(entry);
        chat_->loadBarrageServerInfo("20005", "主播", "10005", servers);
        chat_->connectIMServer();
        // Connecting and logging in go on after connectIMServer() returns, so the helper waits for
        // the logged-in state. A command sent earlier would have no session to go through.
        ASSERT_TRUE(waitFor([&] { return chat_->connectState == BarrageTool::StateLoggedIn; }));
    }
    standin::ChatServer& chatServer() { return *standin()->feature<standin::ChatServer>("chat"); }

    std::shared_ptr<BarrageTool> chat_;
};

TEST_F(PresentPagesTest, TileShowsMinutesShortNameAndReceivedMark) {
    KXPresentCell cell({0, 0, 80, 110});
    struct Case {
        const char* what;
        KXPresentInfoPtr model;
        // needTime is in seconds and is cut to whole minutes, so 1799 / 60 gives 29, and a text
        // without a number gives 0. The name keeps its last four characters, counted as characters
        // and not as bytes: "ab礼包cd" has six characters in ten UTF-8 bytes and becomes "礼包cd".
        std::string minutes, name;
        bool mask;
    } cases[] = {
        {"30 minutes", pack("霜河令铜币礼包", "0", "1800"), "30分钟", "铜币礼包", false},
        {"29 minutes", pack("霜河令银币礼包", "1", "1799"), "29分钟", "银币礼包", false},
        {"received", pack("霜河令金币礼包", "2", "7200"), "120分钟", "金币礼包", true},
        {"short name is kept whole", pack("礼包", "0", "600"), "10分钟", "礼包", false},
        {"mixed text", pack("ab礼包cd", "0", "60"), "1分钟", "礼包cd", false},
        {"no number", pack("", "0", "soon"), "0分钟", "", false},
        {"empty tile", nullptr, "0分钟", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One cell goes through all rows, as a reused tile would. The row after the received pack
        // checks that the mask is taken off again, and the null model that nothing of the former
        // pack stays.
        cell.setModel(c.model);
        EXPECT_EQ(cell.timeLabel()->text(), c.minutes);
        EXPECT_EQ(cell.levelLabel()->text(), c.name);
        EXPECT_EQ(cell.maskLabel()->isHidden(), !c.mask);
    }
    cell.setSelected(true);
    EXPECT_EQ(cell.mainView()->layer().borderColor, ui::Color::rgb(46, 206, 65));
    EXPECT_EQ(cell.levelLabel()->font().size, 14);
    cell.setSelected(false);
    EXPECT_EQ(cell.mainView()->layer().borderColor, ui::Color::lightGray());
    EXPECT_EQ(cell.levelLabel()->font().size, 12);
}

TEST_F(PresentPagesTest, PanelChoosesAndClaimsOnlyAListedUnreceivedPack) {
    auto panel = makePanel();
    std::vector<std::string> claims;
    // The callback gets the chosen pack's needTime, which serves as the pack's key across the
    // pages: it is the level the account page is opened with and the level in the claim.
    panel->recieveBlk = [&](const std::string& needTime) { claims.push_back(needTime); };
    auto& grid = *panel->mainCollectionView;
    EXPECT_EQ(grid.numberOfItems(0), 4);  // four empty tiles before the list
    EXPECT_EQ(panel->title(), "霜河令专属礼包");

    panel->recievePresent();
    EXPECT_EQ(lastAlertText(), KXPresentView::kChooseText);
    // The grid counts four items while there are no packs, so an index that is valid for the grid
    // may still have no pack behind it.
    panel->didSelectItem(grid, {0, 2});  // an empty tile chooses nothing
    panel->recievePresent();
    EXPECT_EQ(lastAlertText(), KXPresentView::kChooseText);
    EXPECT_TRUE(claims.empty());

    panel->setGameName("霜河令手游");
    EXPECT_EQ(panel->title(), "霜河令手游专属礼包");
    EXPECT_NE(panel->bottomContentLabel->text().find("一个柯维账号只能对应一个霜河令手游账号"), std::string::npos);

    panel->updateSubviewsWithModels({pack("新手礼包", "2", "600"), pack("铜币礼包", "0", "1800")});
    ui::test::runUntilIdle();
    ASSERT_EQ(grid.numberOfItems(0), 2);
    auto tile = std::dynamic_pointer_cast<KXPresentCell>(grid.cellForItem({0, 0}));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->maskLabel()->isHidden());

    ui::test::clearAlerts();
    // A received pack can be chosen; it is the claim that is refused, with a text of its own.
    panel->didSelectItem(grid, {0, 0});
    panel->recievePresent();
    EXPECT_EQ(lastAlertText(), KXPresentView::kReceivedText);
    // An index past the list clears the former choice instead of leaving it, so a claim cannot go
    // out for a tile that was not the last one tapped.
    panel->didSelectItem(grid, {0, 5});  // past the list: nothing chosen
    EXPECT_FALSE(panel->selectedPresent());
    panel->didSelectItem(grid, {0, 1});
    panel->recievePresent();
    EXPECT_EQ(claims, (std::vector<std::string>{"1800"}));

    // A new list keeps the choice by its needed time; a claim of a pack no longer listed
    // marks nothing.
    panel->updateSubviewsWithModels({pack("铜币礼包", "0", "1800"), pack("银币礼包", "0", "3600")});
    // In the new list the 1800 pack is another object at index 0 instead of 1, so neither a kept
    // index nor a kept pointer would find it.
    ASSERT_TRUE(panel->selectedPresent());
    EXPECT_EQ(panel->selectedPresent()->needTime, "1800");
    Json::Value gone;
    // The level names the pack to mark, and 600 was only in the first list. The chosen 1800 pack
    // must not be marked in its place.
    gone["level"] = "600";
    base::NotificationCenter::defaultCenter().post(KXPresentView::kSucceedNotification, gone);
    EXPECT_EQ(panel->dataArr[0]->status, "0");
    EXPECT_EQ(panel->dataArr[1]->status, "0");
    // Without a level the panel falls back to the chosen pack, which is the one for 1800.
    base::NotificationCenter::defaultCenter().post(KXPresentView::kSucceedNotification);
    EXPECT_EQ(panel->dataArr[0]->status, "2");  // the chosen one
    // The claim check reads the status just set, so the same pack is refused at once and the
    // callback does not run a second time.
    panel->recievePresent();
    EXPECT_EQ(lastAlertText(), KXPresentView::kReceivedText);
    EXPECT_EQ(claims.size(), 1u);
}

TEST_F(PresentPagesTest, StateFromTheChatServerFillsThePanel) {
    joinChat();
    auto panel = makePanel();
    // The answer comes in later, so the lambda holds the panel by value and keeps it alive until
    // then.
    KXPresentWebTool::requestUserPresentInfo([panel](const std::vector<KXPresentInfoPtr>& list, int64_t) {
        panel->updateSubviewsWithModels(list);
    });
    ASSERT_TRUE(waitFor([&] { return panel->dataArr.size() == 4; }));
    // A pack can be claimed once its needed time is within the time watched: 1800 is below 2000
    // and gives "0", 3600 is above and gives "1".
    const char* statuses[] = {"0", "0", "1", "1"};  // 2000 s watched
    const char* needs[] = {"600", "1800", "3600", "7200"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(panel->dataArr[i]->needTime, needs[i]);
        EXPECT_EQ(panel->dataArr[i]->status, statuses[i]);
    }
    EXPECT_EQ(KXPresentWebTool::sharedKXPresentWebTool()->tvrAccount->watchTime, 2000);
}

// The account page in a popup over a page, the way the room opens it.
class AccountPageTest : public PresentPagesTest {
protected:
    void open(const std::string& level) {
        // Presenter and window are made once per test. A second open() puts a new popup over the
        // same page, and popup_ and page_ then stand for the new ones.
        if (!presenter_) {
            presenter_ = std::make_shared<ui::ViewController>();
            window_ = std::make_shared<ui::Window>();
            window_->setRootViewController(presenter_);
            window_->makeKeyAndVisible();
        }
        popup_ = KXTvrUserController::presentFrom(presenter_, level, "霜河令");
        // The half second lets the popup's transition finish before its top page is read.
        ui::test::advance(500);
        page_ = std::dynamic_pointer_cast<KXTvrUserController>(popup_->topViewController());
        ASSERT_TRUE(page_);
        // Asking for the view loads it, and the tests write into its text fields right afterwards.
        page_->view();
        ui::test::runUntilIdle();
    }
    void type(const std::string& account, const std::string& confirm) {
        page_->accountTF->setText(account);
        page_->com_accountTF->setText(confirm);
    }
    // Picks a row of the server picker and goes back.
    void pickServer(std::optional<int> row) {
        page_->selectServer();
        ui::test::advance(500);
        auto picker = std::dynamic_pointer_cast<KXTvrSelectController>(popup_->topViewController());
        ASSERT_TRUE(picker);
        picker->view();
        // A row past the loaded list is ignored, so a pick made before the list arrives would be
        // lost without a sign.
        ASSERT_TRUE(waitFor([&] { return !picker->dataArr.empty(); }));
        if (row) picker->didSelectRow(*picker->myTableView, {0, *row});
        // Leaving the picker is what reports the choice, not the tap on a row. The page has its
        // server only after this step, and with no row given it is told that none was chosen.
        picker->pop();
        ui::test::advance(500);
    }
    std::vector<std::string> messages() {
        ui::test::runUntilIdle();
        return overlayTexts();
    }

    std::shared_ptr<ui::ViewController> presenter_;
    std::shared_ptr<ui::PopupController> popup_;
    std::shared_ptr<KXTvrUserController> page_;
};

TEST_F(AccountPageTest, PickerPostsTheLastRowOnceLoadedAndKeepsTheListForTheRun) {
    standin();
    open("1800");
    std::vector<Json::Value> posted;
    // The observer writes to a local of this test, so it is removed at the end, with the fixture's
    // pointer as the key for finding it.
    base::NotificationCenter::defaultCenter().addObserver(KXTvrSelectController::kSelectedNotification,
        [&](const base::Notification& n) { posted.push_back(n.userInfo); }, this);

    page_->selectServer();
    ui::test::advance(500);
    auto picker = std::dynamic_pointer_cast<KXTvrSelectController>(popup_->topViewController());
    ASSERT_TRUE(picker);
    picker->view();
    ASSERT_TRUE(waitFor([&] { return picker->dataArr.size() == 3; }));
    auto& table = *picker->myTableView;
    // Two rows are tapped in turn to show that the later one replaces the first; the tap on row 7
    // then has to leave row 2 chosen, as there are only three rows.
    picker->didSelectRow(table, {0, 0});
    picker->didSelectRow(table, {0, 2});
    picker->didSelectRow(table, {0, 7});  // past the list: ignored
    ui::test::runUntilIdle();
    for (int row = 0; row < 3; ++row) {
        auto cell = picker->cellForRow(table, {0, row});
        EXPECT_EQ(cell->accessoryType == ui::CellAccessoryType::Checkmark, row == 2) << row;
    }
    picker->pop();
    ui::test::advance(500);
    ASSERT_EQ(posted.size(), 1u);
    // Name and mark travel separately, and the page needs both: the button shows the name, and a
    // claim carries server_name and server_id.
    EXPECT_EQ(posted[0]["server"].asString(), "十区 凤鸣");
    EXPECT_EQ(posted[0]["server_mark"].asString(), "10");
    EXPECT_EQ(page_->serverBtn->currentTitle(), "十区 凤鸣");
    EXPECT_EQ(page_->serverMark, "10");
    EXPECT_EQ(popup_->topViewController(), page_);

    // Second opening: no request, the list at once, nothing chosen.
    const size_t requests = standin().api().requestCount(KXPresentWebTool::kServerListPath);
    page_->selectServer();
    ui::test::advance(500);
    auto again = std::dynamic_pointer_cast<KXTvrSelectController>(popup_->topViewController());
    ASSERT_TRUE(again);
    again->view();
    EXPECT_EQ(again->dataArr.size(), 3u);
    // The list is kept between openings but the choice is not. Leaving now still posts, with the
    // kNoServer text and an empty mark.
    EXPECT_FALSE(again->selectedRow);
    again->pop();
    ui::test::advance(500);
    EXPECT_EQ(standin().api().requestCount(KXPresentWebTool::kServerListPath), requests);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1]["server"].asString(), KXTvrSelectController::kNoServer);
    EXPECT_EQ(posted[1]["server_mark"].asString(), "");
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AccountPageTest, PickerWithoutAListAlertsAndPostsNothing) {
    // The error is in place before the picker makes its first request, and with no list kept from
    // earlier that request has to go out.
    standin().api().setError(KXPresentWebTool::kServerListPath, 2, "活动已结束");
    open("1800");
    int posted = 0;
    base::NotificationCenter::defaultCenter().addObserver(KXTvrSelectController::kSelectedNotification,
        [&](const base::Notification&) { ++posted; }, this);
    page_->selectServer();
    ui::test::advance(500);
    auto picker = std::dynamic_pointer_cast<KXTvrSelectController>(popup_->topViewController());
    ASSERT_TRUE(picker);
    picker->view();
    ASSERT_TRUE(waitFor([&] { return ui::test::lastAlert() != nullptr; }));
    EXPECT_EQ(lastAlertText(), KXTvrSelectController::kLoadFailed);
    EXPECT_EQ(picker->myTableView->numberOfRows(0), 0);
    picker->pop();
    // A picker that never got a list stays silent on leaving, unlike one that has a list but no
    // chosen row, which reports kNoServer.
    EXPECT_EQ(posted, 0);
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AccountPageTest, ClaimChecksTheFormThenTheWatchTimeThenTheServer) {
    joinChat();
    open("1800");
    struct Case {
        std::string account, confirm, message;
    } cases[] = {
        {"", "", KXTvrUserController::kNoAccount},
        {"tvr_1", "", KXTvrUserController::kNoConfirm},
        {"tvr_1", "tvr_2", KXTvrUserController::kMismatch},
        {"tvr_1", "tvr_1", KXTvrUserController::kNoServerChosen},  // no server picked yet
    };
    // Each row gets one check further than the row before, and the exact list of messages shows
    // that the page stops at the first failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ui::test::clearOverlays();
        type(c.account, c.confirm);
        page_->recievePresent();
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    }
    // No server has been picked here either, yet the answer is kNoLevel, so the pack is checked
    // before the server.
    page_->level = "";  // opened without a pack
    ui::test::clearOverlays();
    page_->recievePresent();
    EXPECT_EQ(messages(), std::vector<std::string>{KXTvrUserController::kNoLevel});
    page_->level = "1800";
    pickServer(std::nullopt);  // left without a choice: still no server
    ui::test::clearOverlays();
    page_->recievePresent();
    EXPECT_EQ(messages(), std::vector<std::string>{KXTvrUserController::kNoServerChosen});
    settle();
    // So far the form checks alone have answered, and neither the watch-time question nor a claim
    // may have left the page.
    EXPECT_TRUE(chatServer().receivedCommands("tvrontime").empty());
    EXPECT_TRUE(chatServer().receivedCommands("tvrget").empty());

    // A pack not yet earned: the check answers no and nothing is claimed.
    page_->level = "3600";
    // The fields still hold tvr_1 twice from the last row, so a server completes the form. The
    // viewer has watched 2000 s, which is short of the 3600 this pack needs.
    pickServer(1);
    page_->recievePresent();
    // The form's refusals are read from the overlays, while the answer to the watch-time question
    // arrives later as an alert with buttons.
    ASSERT_TRUE(waitFor([&] { return ui::test::lastAlert() != nullptr; }));
    EXPECT_EQ(lastAlertText(), KXTvrUserController::kNotYet);
    EXPECT_EQ(ui::test::lastAlert()->buttonTitles(), (std::vector<std::string>{"再等等", "查看详情"}));
    // The page asks with tvrontime and claims with tvrget only after a yes, so the refused check
    // leaves one command of the first kind and none of the second.
    EXPECT_EQ(chatServer().receivedCommands("tvrontime").size(), 1u);
    EXPECT_TRUE(chatServer().receivedCommands("tvrget").empty());
}

TEST_F(AccountPageTest, AcceptedClaimShowsTheReceivedPageAndMarksThePanel) {
    joinChat();
    // This panel is in no window and has no link to the account page, so the success notification
    // is the way the claim can reach it.
    auto panel = KXPresentView::create({1024, 20, 0.34 * 1024, 768});
    panel->updateSubviewsWithModels({pack("新手礼包", "0", "600"), pack("铜币礼包", "0", "1800")});
    panel->didSelectItem(*panel->mainCollectionView, {0, 1});
    open("1800");
    type("tvr_777", "tvr_777");
    pickServer(1);
    page_->recievePresent();
    // The page changes only after the server has answered both the question and the claim, so the
    // test waits for the new top page and not for a fixed time.
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<KXTvrReceiveController>(popup_->topViewController()) != nullptr; }));
    auto sent = chatServer().receivedCommands("tvrget");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["level"].asString(), "1800");
    EXPECT_EQ(sent[0]["tvrinfo"]["account"].asString(), "tvr_777");
    EXPECT_EQ(sent[0]["tvrinfo"]["server_id"].asString(), "2");
    EXPECT_EQ(sent[0]["tvrinfo"]["server_name"].asString(), "二区 虎跃");

    EXPECT_EQ(panel->dataArr[1]->status, "2");
    EXPECT_EQ(panel->dataArr[0]->status, "0");
    auto received = std::dynamic_pointer_cast<KXTvrReceiveController>(popup_->topViewController());
    received->view();
    EXPECT_EQ(received->messageLabel->text(), "奖品已发放到您的霜河令账号");
    EXPECT_EQ(received->accountLabel->text(), "tvr_777");
    EXPECT_EQ(received->serverLabel->text(), "服务器：二区 虎跃");
    // Going back from the received page closes the whole popup and does not return to the form.
    received->goBackLast();
    ui::test::advance(500);
    EXPECT_FALSE(popup_->isPresented());

    // The same pack again: the server refuses and its message is shown.
    open("1800");
    type("tvr_777", "tvr_777");
    pickServer(1);
    page_->recievePresent();
    // The first wait is for the second tvrget to reach the server, the next for its answer to come
    // back as an alert.
    ASSERT_TRUE(waitFor([&] { return chatServer().receivedCommands("tvrget").size() == 2u; }));
    ASSERT_TRUE(waitFor([&] { return lastAlertText() == "您已领取过该礼包"; }));
    // A refused claim leaves the form open, so the viewer can change the entries and try again.
    EXPECT_EQ(popup_->topViewController(), page_);

    // A refusal with its own reason shows that reason.
    open("600");
    type("", "");
    type("tvr_777", "tvr_777");
    // Takes the server's state, removes server "2" and hands the state back. The picker still
    // offers it, because the web tool keeps the list loaded earlier, so row 1 can be chosen
    // although the chat server no longer knows it.
    auto state = chatServer().tvr();
    state.servers.erase("2");  // the server went away meanwhile
    chatServer().setTvr(state);
    pickServer(1);
    page_->recievePresent();
    ASSERT_TRUE(waitFor([&] { return lastAlertText() == "请选择服务器"; }));
    // The refusal sends no success notification, so the 600 pack can still be claimed.
    EXPECT_EQ(panel->dataArr[0]->status, "0");
}

TEST(PresentReceivedPage, WithoutAGameNamesTheCardGame) {
    // An empty game name falls back to the default one, while a given name is put into the
    // sentence whole.
    EXPECT_EQ(KXTvrReceiveController::messageText(""), "奖品已发放到您的霜河令账号");
    EXPECT_EQ(KXTvrReceiveController::messageText("霜河令手游"), "奖品已发放到您的霜河令手游账号");
}

}  // namespace
