// The watch history in the mine page and the watch-history popup, against the stand-in's
// record list, with the local time zone pinned and the grouping's clock fixed.
#include "account/KXMineController.h"
#include "account/KXMineHooks.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXStateView.h"
#include "browse/KXHistoryController.h"
#include "browse/KXHistoryDays.h"
#include "browse/KXHistoryHeaderView.h"
#include "browse/KXHomeHistoryCell.h"
#include "browse/KXSearchHistoryController.h"
#include "browse/KXSubscibeController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControl.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

// The list request fetches the history. The clean request deletes one record when its query has an
// "id", and the whole history when it has none.
const std::string kList = "api/user/record.watch_list";
const std::string kClean = "api/user/record.watch_clean";

// The year is fixed to 2024 so that the dates used here fall around the 23-hour day of 10 March.
std::time_t local(int month, int day, int hour, int minute) { return localTime(2024, month, day, hour, minute); }

class HistoryPageTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        // The zone member is built before SetUp runs, so this noon is already New York time.
        now_ = local(3, 11, 12, 0);
        // The lambda reads the member on each call, so the grouping follows any later change of
        // now_. It also holds the fixture's pointer and must not outlive it.
        KXHistoryDays::setNow([this] { return now_; });
        auto& mine = KXMineHooks::shared();
        // Clearing the shared hooks first keeps anything set earlier from mixing with the ones
        // installed below.
        mine.reset();
        // The shell's wiring of the mine page's two hosted pages.
        mine.isLoginProvider = [this] { return signedIn_; };
        mine.makeSubscriptions = [](double h) { return KXSubscibeController::initWithHeight(h); };
        mine.makeHistory = [](double h, std::weak_ptr<KXMineController> m) {
            return KXHistoryController::initWithHeight(h, std::move(m));
        };
        // The mine page knows its hosted pages only as plain view controllers, so the hook finds
        // the real type itself and does nothing for a page of another kind.
        mine.setHistoryEdit = [](ui::ViewController& page, bool on) {
            if (auto* h = dynamic_cast<KXHistoryController*>(&page)) h->setIsEdit(on);
        };
        mine.clearHistory = [](ui::ViewController& page) {
            if (auto* h = dynamic_cast<KXHistoryController*>(&page)) h->deleteAll();
        };
    }
    // The clock and hooks hold lambdas that point at this fixture, so they are dropped here, while
    // the fixture is still alive. The zone is a member and is released only after this method.
    void TearDown() override {
        KXHistoryDays::setNow(nullptr);
        KXMineHooks::shared().reset();
        BrowseTest::TearDown();
    }

    // Records under keys "<watch time>-<id>" (an id alone for a key without a time).
    static Json::Value records(const std::vector<std::pair<std::string, std::time_t>>& list) {
        Json::Value data(Json::objectValue);
        for (const auto& [id, t] : list) {
            Json::Value r;
            r["id"] = id;
            r["title"] = "room " + id;
            r["nickname"] = "anchor " + id;
            r["online"] = "12345";
            // The reply is an object, so two records with the same time and id would share one key
            // and collapse into one. A zero time leaves the bare id as the key, which reads back
            // as watch time 0 and sorts last.
            data[t ? std::to_string(t) + "-" + id : id] = r;
        }
        return data;
    }
    std::shared_ptr<KXMineController> showMine() { return show(KXMineController::create()); }
    // Taps the history button as a user would, then takes the page the mine controller holds. The
    // cast gives null if that is not a history page, so a test should check the result before
    // using it.
    std::shared_ptr<KXHistoryController> openHistory(KXMineController& mine) {
        ui::test::tap(mine.middleHeader->historyBtn);
        ui::test::runUntilIdle();
        return std::dynamic_pointer_cast<KXHistoryController>(mine.historyController);
    }
    static std::vector<std::string> ids(const KXHistorySectionModel& s) {
        std::vector<std::string> out;
        for (const auto& r : s.rooms) out.push_back(r->ID);
        return out;
    }
    // Asks the page for the header as the collection view would, so the section need not be
    // scrolled into view. The "?" makes a wrong view type show up as a failed text comparison
    // instead of a null access.
    static std::string header(KXHistoryController& page, int section) {
        auto cv = page.collectionView();
        auto view = std::dynamic_pointer_cast<KXHistoryHeaderView>(
            page.viewForSupplementaryElement(*cv, ui::kSectionHeader, ui::IndexPath::forItem(0, section)));
        return view ? view->titleLabel->text() : "?";
    }
    // Runs pending work first so that a message just queued is counted, then reads the newest
    // overlay. An empty string means none is up.
    static std::string passingMessage(ui::ViewController& page) {
        ui::test::runUntilIdle();
        auto overlays = ui::ProgressHUD::overlaysFor(page.view().get());
        return overlays.empty() ? "" : overlays.back()->text();
    }
    // Each call runs pending work before it looks, so an alert raised by a callback is already
    // there when the test reads it.
    std::shared_ptr<ui::AlertBase> lastAlert() {
        ui::test::runUntilIdle();
        return ui::test::lastAlert();
    }
    void post(const char* name) { base::NotificationCenter::defaultCenter().post(name); }

    PinnedZone zone_{PinnedZone::kNewYork};
    std::time_t now_ = 0;
};

TEST_F(HistoryPageTest, RecordsAreGroupedByCalendarDayNewestFirstAndOpenTheirRooms) {
    signIn();
    // With now at noon on 11 March, the records fall two by two into the three groups. The last
    // two of the week and oldest groups differ by one minute at the edge: 4 March 00:00 is seven
    // days back, 3 March 23:59 is eight.
    api().setData(kList, records({{"today1", now_ - 60},
                                  {"today2", local(3, 11, 0, 1)},
                                  {"yesterday", local(3, 10, 0, 30)},  // a 23-hour day
                                  {"week", local(3, 4, 0, 0)},
                                  {"old", local(3, 3, 23, 59)},
                                  {"nokey", 0}}));
    auto mine = showMine();
    auto page = openHistory(*mine);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitForRequests(kList, 1));

    // This is a reference to the page's own list, so it is used only until the reload below. After
    // that the test asks the page again.
    const auto& sections = page->dataes();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(ids(sections[0]), (std::vector<std::string>{"today1", "today2"}));
    EXPECT_EQ(ids(sections[1]), (std::vector<std::string>{"yesterday", "week"}));
    EXPECT_EQ(ids(sections[2]), (std::vector<std::string>{"old", "nokey"}));
    EXPECT_EQ(header(*page, 0), "今日");
    EXPECT_EQ(header(*page, 1), "一周内");
    EXPECT_EQ(header(*page, 2), "更早之前");
    // The list is kept with the user, newest first, with its keys.
    ASSERT_EQ(user_->recordLists.size(), 6u);
    EXPECT_EQ(user_->recordLists[0]["deleteKey"].asString(), std::to_string(now_ - 60) + "-today1");
    // A record without a time counts as watched at 0, so it ends up behind "old" in the stored
    // list as well as on the page.
    EXPECT_EQ(user_->recordLists[5]["id"].asString(), "nokey");
    EXPECT_TRUE(page->noneBg()->isHidden());
    EXPECT_FALSE(mine->middleHeader->editView->isHidden());  // something to edit

    auto cell =
        std::dynamic_pointer_cast<KXHistoryCell>(page->collectionView()->cellForItem(ui::IndexPath::forItem(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->roomTitleLabel()->text(), "room today1");
    // The record's 12345 viewers are shown in units of ten thousand with one decimal, so 1.2345
    // becomes 1.2.
    EXPECT_EQ(cell->audienceNumLabel()->text(), "1.2万");
    EXPECT_TRUE(cell->deleteBtn()->isHidden());
    ASSERT_TRUE(ui::test::tap(cell));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, "today1");
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"goto_liveroom", "我的-观看历史进入"}));

    // An empty history: no sections, the empty picture, and nothing for the bar to edit.
    api().setData(kList, Json::Value(Json::arrayValue));
    page->reloadHistoryData();
    ASSERT_TRUE(waitForRequests(kList, 2));
    EXPECT_TRUE(page->dataes().empty());
    EXPECT_FALSE(page->noneBg()->isHidden());
    EXPECT_TRUE(mine->middleHeader->editView->isHidden());
}

TEST_F(HistoryPageTest, EditModeDeletesOneRecordAndClearingAsksFirst) {
    signIn();
    api().setData(kList, records({{"a", now_ - 60}, {"b", now_ - 120}}));
    auto mine = showMine();
    auto page = openHistory(*mine);
    ASSERT_TRUE(waitForRequests(kList, 1));

    ui::test::tap(mine->middleHeader->editBtn);
    ui::test::runUntilIdle();
    EXPECT_TRUE(page->isEdit());
    EXPECT_TRUE(page->header()->isHidden());
    // Item 1 is the older record "b", watched 120 seconds ago. The request checked below must
    // therefore carry the full key "<now - 120>-b", not the bare room id.
    auto cell =
        std::dynamic_pointer_cast<KXHistoryCell>(page->collectionView()->cellForItem(ui::IndexPath::forItem(1, 0)));
    ASSERT_TRUE(cell);
    ASSERT_FALSE(cell->deleteBtn()->isHidden());
    ASSERT_TRUE(ui::test::tap(cell->deleteBtn()));
    ASSERT_TRUE(waitForRequests(kClean, 1));
    EXPECT_EQ(api().lastRequest(kClean).query["id"], std::to_string(now_ - 120) + "-b");
    EXPECT_EQ(opened.size(), 0u);            // the button, not the tile
    ASSERT_TRUE(waitForRequests(kList, 2));  // the list changes only through the reload

    // An empty key is refused on the spot with an alert. The settle gives a stray request time to
    // show itself, so the unchanged count means that none was sent. This matters because a clean
    // request without an id would wipe the whole history.
    page->historyCellDelete("");
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message, "请选择要删除的记录");
    settle();
    EXPECT_EQ(api().requestCount(kClean), 1u);

    // A refused delete shows the server's message as a passing overlay, not as an alert to be
    // dismissed.
    api().setError(kClean, 3, "删除失败");
    page->deleteWithKey("x");
    ASSERT_TRUE(waitForRequests(kClean, 2));
    EXPECT_EQ(passingMessage(*page), "删除失败");
    // Without this the confirmed clearing further down would also be answered with the error.
    api().clearReply(kClean);

    // Clearing is tried twice: cancelling must send nothing, so the count stays at 2, and
    // confirming sends the third request.
    ui::test::tap(mine->middleHeader->clearBtn);
    auto ask = lastAlert();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->message, "删除无法恢复~");
    EXPECT_EQ(ask->buttonTitles(), (std::vector<std::string>{"取消", "确定"}));
    ask->tapButton("取消");
    settle();
    EXPECT_EQ(api().requestCount(kClean), 2u);
    ui::test::tap(mine->middleHeader->clearBtn);
    lastAlert()->tapButton("确定");
    ASSERT_TRUE(waitForRequests(kClean, 3));
    // The absent "id" is what tells the server to clear everything, so the parameter has to be
    // missing, not present with an empty value.
    EXPECT_EQ(api().lastRequest(kClean).query.count("id"), 0u);  // the whole history
    EXPECT_EQ(lastAlert()->message, "删除成功");
    ASSERT_TRUE(waitForRequests(kList, 3));

    // Signed out, the clear button asks nothing.
    signOut();
    // The success alert from the clearing is still recorded. Unless it is dropped, lastAlert would
    // return it and hide whether deleteAll asked anything.
    ui::test::clearAlerts();
    // No sign-out notice is posted, so the page has not been told about the change: deleteAll has
    // to check the sign-in state by itself.
    page->deleteAll();
    EXPECT_FALSE(lastAlert());
}

TEST_F(HistoryPageTest, StoredListShowsFirstAnErrorEmptiesThePageAndAFailureLeavesARetry) {
    auto user = signIn();
    // The stored form differs from a server reply: it is an array, and each record carries its
    // watch time and delete key as fields instead of under an object key.
    Json::Value stored(Json::arrayValue);
    Json::Value kept;
    kept["id"] = "kept";
    kept["watchTime"] = double(now_ - 30);
    kept["deleteKey"] = std::to_string(now_ - 30) + "-kept";
    stored.append(kept);
    // The stored list has to be in place before the page opens, since the page shows it during its
    // first load.
    user->recordLists = stored;
    api().setError(kList, 5, "服务维护");
    // The delay keeps the server's error away long enough to see the stored record on the page
    // first.
    api().setDelay(kList, 300);
    auto mine = showMine();
    auto page = openHistory(*mine);
    ASSERT_EQ(page->dataes().size(), 1u);  // at once, from the user record
    EXPECT_EQ(page->dataes()[0].rooms[0]->ID, "kept");
    EXPECT_FALSE(KXState::stateViewOf(*page->view()));  // something shown: no loading cover

    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(api().requestCount(kList), 1u);
    // An error reply from a working server gives a passing message and an empty page. Only a good
    // reply replaces the stored list, so the user record is compared whole below.
    EXPECT_EQ(passingMessage(*page), "服务维护");
    EXPECT_TRUE(page->dataes().empty());
    EXPECT_FALSE(page->noneBg()->isHidden());
    EXPECT_EQ(user->recordLists, stored);  // what the user record keeps stays

    api().setDelay(kList, 0);
    // A 503 with plain text is not a reply the API can read, so it counts as a failed request, not
    // a server error, and brings up the retry cover on the now empty page.
    api().setRawReply(kList, standin::Reply::text("down", 503));
    page->reloadHistoryData();
    ASSERT_TRUE(waitForRequests(kList, 2));
    auto cover = KXState::stateViewOf(*page->view());
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->state(), KXStateView::kNetworkError);
    // The good reply is set before the tap because the tap asks for the list again right away.
    api().setData(kList, records({{"back", now_ - 10}}));
    ASSERT_TRUE(ui::test::tap(cover));
    ASSERT_TRUE(waitForRequests(kList, 3));
    EXPECT_FALSE(KXState::stateViewOf(*page->view()));
    ASSERT_EQ(page->dataes().size(), 1u);
    EXPECT_EQ(page->dataes()[0].rooms[0]->ID, "back");
}

TEST_F(HistoryPageTest, SignOutDropsTheReplyOnItsWayAndSignInReloads) {
    signIn();
    api().setData(kList, records({{"a", now_ - 60}}));
    // The delay keeps the first reply under way while the user signs out, which is the situation
    // this test is about.
    api().setDelay(kList, 300);
    auto mine = showMine();
    auto page = openHistory(*mine);
    // The user goes first and the notice follows, so the page finds nobody signed in when it
    // reacts to the notice.
    signOut();
    post(KX_NOTIFICATION_USER_SIGN_OUT);
    // Waits past the delayed reply, so the empty page below shows that the reply was dropped and
    // not merely late. The count of 1 shows that signing out asks for nothing itself.
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(api().requestCount(kList), 1u);
    EXPECT_TRUE(page->dataes().empty());  // the reply belonged to the user who left
    EXPECT_FALSE(page->noneBg()->isHidden());

    api().setDelay(kList, 0);
    signIn();
    post(KX_NOTIFICATION_USER_SIGN_IN);
    ASSERT_TRUE(waitForRequests(kList, 2));
    EXPECT_EQ(page->dataes().size(), 1u);
    EXPECT_TRUE(page->noneBg()->isHidden());

    // With the subscriptions tab in front, a history reload leaves the bar's edit controls alone.
    ui::test::tap(mine->middleHeader->subscribeBtn);
    ui::test::runUntilIdle();
    ASSERT_TRUE(mine->middleHeader->editView->isHidden());
    // This reload brings one record, which would show the edit controls if the history were in
    // front.
    page->reloadHistoryData();
    ASSERT_TRUE(waitForRequests(kList, 3));
    EXPECT_TRUE(mine->middleHeader->editView->isHidden());
}

TEST_F(HistoryPageTest, PopupListsThreeGroupsOpensRoomsAndInvitesSignedOutViewers) {
    // Nobody is signed in yet, so the popup starts with both the empty picture and the invitation,
    // and must send no request.
    auto popup = show(std::make_shared<KXSearchHistoryController>());
    EXPECT_FALSE(popup->loginView()->isHidden());
    EXPECT_FALSE(popup->noneView()->isHidden());
    settle();
    EXPECT_EQ(api().requestCount(kList), 0u);
    ASSERT_TRUE(ui::test::tap(popup->view()->viewWithIdentifier("loginButton")));
    EXPECT_EQ(loginPopups, 1);

    // Two records from the last minutes and one from 1 February fill the first and third groups
    // and leave the middle one empty, which gives the row counts 2, 0 and 1.
    api().setData(kList, records({{"t1", now_ - 60}, {"t2", now_ - 90}, {"e1", local(2, 1, 9, 0)}}));
    signIn();
    post(KX_NOTIFICATION_USER_SIGN_IN);
    EXPECT_TRUE(popup->loginView()->isHidden());  // from the moment the request starts
    ASSERT_TRUE(waitForRequests(kList, 1));
    EXPECT_TRUE(popup->noneView()->isHidden());
    auto table = popup->mainTableView();
    ASSERT_EQ(table->numberOfSections(), 3);  // the groups keep their places
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->numberOfRows(1), 0);
    EXPECT_EQ(table->numberOfRows(2), 1);
    EXPECT_EQ(popup->heightForHeader(*table, 0), 44);
    // An empty group stays as a section so that section numbers keep matching the groups. Its
    // header shrinks to nothing, so no title stands over missing rows.
    EXPECT_EQ(popup->heightForHeader(*table, 1), 0);
    auto title = popup->viewForHeader(*table, 2)->viewWithIdentifier("sectionTitle");
    // The popup has its own shorter title for the oldest group; the history page says "更早之前".
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(title)->text(), "更早");
    // The row comes first and the section second, so this is the second of today's records, the
    // one watched 90 seconds ago.
    auto row = std::dynamic_pointer_cast<KXHomeHistoryCell>(table->cellForRow(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->roomLabel()->text(), "room t2");
    EXPECT_EQ(row->anchorLabel()->text(), "anchor t2");
    ASSERT_TRUE(ui::test::tap(row));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, "t2");
    EXPECT_EQ(events.back().second, "首页历史");

    // Signing out covers the rows and shows the invitation; the groups stay behind.
    signOut();
    post(KX_NOTIFICATION_USER_SIGN_OUT);
    EXPECT_FALSE(popup->noneView()->isHidden());
    EXPECT_FALSE(popup->loginView()->isHidden());
    EXPECT_EQ(popup->todayList().size(), 2u);

    // An empty history signed in: the empty picture, no invitation.
    api().setData(kList, Json::Value(Json::arrayValue));
    signIn();
    post(KX_NOTIFICATION_USER_SIGN_IN);
    ASSERT_TRUE(waitForRequests(kList, 2));
    EXPECT_FALSE(popup->noneView()->isHidden());
    EXPECT_TRUE(popup->loginView()->isHidden());
}

TEST_F(HistoryPageTest, PopupWithNothingShownLeavesARetryWhenTheListFails) {
    signIn();
    // The failure is set before the popup opens because opening it while signed in sends the
    // request at once. With no rows to fall back on, the cover is the viewer's way to ask again.
    api().setRawReply(kList, standin::Reply::text("down", 503));
    auto popup = show(std::make_shared<KXSearchHistoryController>());
    ASSERT_TRUE(waitForRequests(kList, 1));
    auto cover = KXState::stateViewOf(*popup->view());
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->state(), KXStateView::kNetworkError);
    api().setData(kList, records({{"t1", now_ - 60}}));
    ASSERT_TRUE(ui::test::tap(cover));
    ASSERT_TRUE(waitForRequests(kList, 2));
    // A good reply has to take the cover away as well as fill the groups, or the new rows would
    // stay hidden beneath it.
    EXPECT_FALSE(KXState::stateViewOf(*popup->view()));
    EXPECT_EQ(popup->todayList().size(), 1u);
}

}  // namespace
