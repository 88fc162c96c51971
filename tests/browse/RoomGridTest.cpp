/*
 * Drives the three paged room grids, the all-live page, the rooms page and the category page,
 * against canned replies. A test sets the replies by path, shows the controller, which starts its
 * first load, waits for dataArr() to fill and scrolls to bring on the next page. Request counts
 * per path then show whether a page was asked for twice, too early or past the end. Replies have
 * to be set before show(), or the first request misses them. The reply cache is shared by the
 * controllers, so what one page stored can answer the next.
 */
#include "app/store/KXDBManager.h"
#include "browse/KXAllLiveController.h"
#include "app/ui/KXStateView.h"
#include "browse/KXCategoryController.h"
#include "browse/KXRoomCell.h"
#include "browse/KXRoomsController.h"
#include "platform/ui/RefreshControl.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

// The same string is the key for canned replies, for request counts and for the reply cache.
// livePath(40, 1) gives "api/static/live.hots/40-1.json".
std::string livePath(int size, int pageNo) {
    return "api/static/live.hots/" + std::to_string(size) + "-" + std::to_string(pageNo) + ".json";
}

// The helpers take the common base controller, so scrolling and cover checks work the same for all
// three pages.
class RoomGridTest : public BrowseTest {
protected:
    // Serves `total` rooms in pages of `size` under the live list's paths.
    void serveLive(int size, int total) {
        // serveLive(40, 100) sets pages of 40, 40 and 20 and stops when 3 * 40 is no longer below
        // 100. A total of 0 sets no page at all.
        for (int p = 1; (p - 1) * size < total; ++p) {
            int n = std::min(size, total - (p - 1) * size);
            // Each page carries the full total, and ids run on across pages: page 2 starts at r41.
            api().setData(livePath(size, p), page(total, rooms(n, "r", (p - 1) * size + 1)));
        }
    }
    // Scrolls until the last tile has been shown (the prefetch fires on the way).
    void scrollToEnd(KXRoomGridController& grid) {
        auto cv = grid.mainCollectionView();
        int n = cv->numberOfItems(0);
        // An empty grid has no last item; the guard avoids asking for item -1.
        if (n > 0) cv->scrollToItem(ui::IndexPath::forItem(n - 1, 0), ui::ScrollPosition::Bottom, false);
        ui::test::runUntilIdle();
    }
    // Null means that nothing covers the list, which is how the tests recognise normal display.
    std::shared_ptr<KXStateView> cover(KXRoomGridController& grid) {
        return KXState::stateViewOf(*grid.containerView());
    }
    std::vector<std::string> ids(const KXRoomGridController& grid) {
        std::vector<std::string> out;
        for (const auto& item : grid.dataArr()) out.push_back(item->ID);
        return out;
    }
};

TEST_F(RoomGridTest, AllLivePagesUntilTheTotalAndThenStops) {
    serveLive(40, 100);
    api().setDelay(livePath(40, 1), 300);  // long enough to see the loading state
    auto live = show(std::make_shared<KXAllLiveController>());
    // Checked straight after show(), while the delayed reply is still out.
    ASSERT_TRUE(cover(*live));
    EXPECT_EQ(cover(*live)->state(), KXStateView::kLoading);
    ASSERT_TRUE(waitFor([&] { return live->dataArr().size() == 40; }));
    // The wait ends as soon as the array is full. Running until idle lets the view catch up before
    // the cover and the tiles are checked.
    ui::test::runUntilIdle();
    EXPECT_FALSE(cover(*live));
    EXPECT_EQ(live->totalCount(), 100);
    EXPECT_FALSE(live->isAllLoad());
    EXPECT_EQ(api().requestCount(livePath(40, 2)), 0u);  // nothing ahead while the end is far

    scrollToEnd(*live);
    ASSERT_TRUE(waitFor([&] { return live->dataArr().size() == 80; }));
    ui::test::runUntilIdle();
    EXPECT_EQ(live->mainCollectionView()->numberOfItems(0), 80);
    scrollToEnd(*live);
    ASSERT_TRUE(waitFor([&] { return live->dataArr().size() == 100; }));
    ui::test::runUntilIdle();
    EXPECT_TRUE(live->isAllLoad());
    scrollToEnd(*live);
    settle();
    EXPECT_EQ(live->dataArr().size(), 100u);
    // The hundredth room in the last place shows that the pages were joined without a gap or a
    // repeat.
    EXPECT_EQ(live->dataArr()[99]->ID, "r100");
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(api().requestCount(livePath(40, p)), 1u) << p;
    EXPECT_EQ(api().requestCount(livePath(40, 4)), 0u);

    // A tap opens the room with the page's label.
    auto cell = live->mainCollectionView()->visibleCells().back();
    // Looks up the row of the tapped cell itself, so the check does not depend on the order of
    // visibleCells().
    auto ip = live->mainCollectionView()->indexPathForCell(cell.get());
    ASSERT_TRUE(ip);
    ASSERT_TRUE(ui::test::tap(cell));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, live->dataArr()[ip->item()]->ID);
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"goto_liveroom", "全部直播间"}));
}

TEST_F(RoomGridTest, AllLiveOverTheStandinsOwnListOpensItsRooms) {
    // No override: the fixture as the demo serves it, whose tiles once had no room id.
    auto live = show(std::make_shared<KXAllLiveController>());
    // Waits for a non-empty list first, because the test sets no reply of its own here.
    ASSERT_TRUE(waitFor([&] { return !live->dataArr().empty(); }));
    ui::test::runUntilIdle();
    EXPECT_EQ(ids(*live), (std::vector<std::string>{"1001", "1002"}));
    auto cv = live->mainCollectionView();
    auto cell = cv->cellForItem(ui::IndexPath::forItem(0, 0));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::test::tap(cell));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, "1001");
}

TEST_F(RoomGridTest, AllLiveWithOnePageNeverAsksForMoreAndAStoredPageSendsNoRequest) {
    // One full page that is also the total: 40 of 40 ends the list, although the page itself is
    // not short.
    serveLive(40, 40);
    auto live = show(std::make_shared<KXAllLiveController>());
    ASSERT_TRUE(waitFor([&] { return live->dataArr().size() == 40; }));
    ui::test::runUntilIdle();
    EXPECT_TRUE(live->isAllLoad());
    scrollToEnd(*live);
    settle();
    EXPECT_EQ(api().requestCount(livePath(40, 2)), 0u);
    // The reply was stored under its path; the next page opened answers from it at once.
    ASSERT_TRUE(KXDBManager::sharedKXDBManager().getCache(livePath(40, 1)));

    // From here the server would answer with three other rooms, so 40 tiles on the next page can
    // only come from the cache.
    api().setData(livePath(40, 1), page(3, rooms(3, "fresh")));
    auto again = show(std::make_shared<KXAllLiveController>());
    EXPECT_EQ(again->dataArr().size(), 40u);  // before any reply could arrive
    settle();
    EXPECT_FALSE(cover(*again));
    // Still the single request of the first page: showing the stored reply does not start one in
    // the background.
    EXPECT_EQ(api().requestCount(livePath(40, 1)), 1u);

    // A pull asks the server and stores what it says.
    ui::test::pullDown(again->mainCollectionView().get());
    // The list drops from 40 to 3, so a pull replaces the items and does not append to them.
    ASSERT_TRUE(waitFor([&] { return again->dataArr().size() == 3; }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(again->header()->isRefreshing());
    EXPECT_EQ(api().requestCount(livePath(40, 1)), 2u);
    // The cache keeps the whole reply, envelope included, and the pull has overwritten the earlier
    // count of 40.
    EXPECT_EQ((*KXDBManager::sharedKXDBManager().getCache(livePath(40, 1)))["data"]["cnt"].asInt(), 3);
}

TEST_F(RoomGridTest, FailuresShowTheNetworkStateWhoseRetryAsksTheSamePage) {
    serveLive(40, 100);
    // A plain 503 without a JSON body, as opposed to the well-formed reply with an error code used
    // at the end of this test.
    api().setRawReply(livePath(40, 1), standin::Reply::text("down", 503));
    auto live = show(std::make_shared<KXAllLiveController>());
    // The cover can be absent or still loading while the wait polls, so null is tested before the
    // state.
    ASSERT_TRUE(waitFor([&] { return cover(*live) && cover(*live)->state() == KXStateView::kNetworkError; }));
    api().clearReply(livePath(40, 1));
    serveLive(40, 100);
    ASSERT_TRUE(ui::test::tap(cover(*live)));
    // The tap itself switches the cover to loading, before any reply can arrive.
    EXPECT_EQ(cover(*live)->state(), KXStateView::kLoading);
    ASSERT_TRUE(waitFor([&] { return live->dataArr().size() == 40; }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(cover(*live));
    EXPECT_EQ(api().requestCount(livePath(40, 1)), 2u);  // the retry skipped the cache: none stored

    // Page 2 fails: the cover again, and its tap asks for page 2 once more.
    api().setRawReply(livePath(40, 2), standin::Reply::text("down", 503));
    scrollToEnd(*live);
    ASSERT_TRUE(waitFor([&] { return cover(*live) && cover(*live)->state() == KXStateView::kNetworkError; }));
    // The rooms of page 1 stay in place underneath the cover.
    EXPECT_EQ(live->dataArr().size(), 40u);
    api().clearReply(livePath(40, 2));
    serveLive(40, 100);
    ui::test::tap(cover(*live));
    ASSERT_TRUE(waitFor([&] { return live->dataArr().size() == 80; }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(cover(*live));
    // One failed request and one retry. With no request for page 3, this shows that a failure does
    // not move the page number on.
    EXPECT_EQ(api().requestCount(livePath(40, 2)), 2u);
    EXPECT_EQ(api().requestCount(livePath(40, 3)), 0u);
    EXPECT_EQ(live->dataArr()[40]->ID, "r41");

    // A server error on a refresh keeps the list.
    api().setError(livePath(40, 1), 8, "busy");
    ui::test::pullDown(live->mainCollectionView().get());
    // The list is expected not to change, so the end of the refresh is the only thing to wait for.
    ASSERT_TRUE(waitFor([&] { return !live->header()->isRefreshing(); }));
    EXPECT_EQ(live->dataArr().size(), 80u);
    EXPECT_FALSE(cover(*live));
}

TEST_F(RoomGridTest, APageInFlightIsAskedOnceAndALateOneAfterARefreshIsDropped) {
    serveLive(40, 100);
    auto live = show(std::make_shared<KXAllLiveController>());
    ASSERT_TRUE(waitFor([&] { return live->dataArr().size() == 40; }));
    ui::test::runUntilIdle();

    // Keeps page 2 out long enough for the refresh to overtake it.
    api().setDelay(livePath(40, 2), 400);
    live->loadMoreData();
    live->loadMoreData();  // the prefetch firing again before the reply
    EXPECT_TRUE(live->isLoadingMore());
    // A refresh meanwhile: the old page 2 must not land on the new list.
    api().setData(livePath(40, 1), page(100, rooms(40, "n")));
    // False skips the stored page 1, which would bring back the r rooms.
    live->refreshData(false);
    // Both conditions are needed: page 2 must have been sent, or there is no stale reply to drop,
    // and the new list must already be showing.
    ASSERT_TRUE(waitFor([&] { return api().requestCount(livePath(40, 2)) == 1 && ids(*live).front() == "n1"; }));
    settle();
    // The condition never holds, so the loop runs its full 500, beyond the delay of 400, and the
    // late page 2 has time to come in.
    base::RunLoop::main().runUntil([] { return false; }, 500);
    settle();
    EXPECT_EQ(api().requestCount(livePath(40, 2)), 1u);
    // If the late page had been accepted, the list would have 80 rooms and end with r80.
    EXPECT_EQ(live->dataArr().size(), 40u);
    EXPECT_EQ(ids(*live).back(), "n40");
}

TEST_F(RoomGridTest, RoomsListUsesItsFooterAndItsTilesOpenNothing) {
    serveLive(20, 30);
    api().setDelay(livePath(20, 1), 300);
    auto rooms = show(std::make_shared<KXRoomsController>());
    EXPECT_FALSE(cover(*rooms));  // no loading state on this page
    ASSERT_TRUE(rooms->footer());
    // Hidden until page 1 shows that there is more to load.
    EXPECT_TRUE(rooms->footer()->isHidden());
    EXPECT_FALSE(rooms->header()->lastUpdatedTimeLabel()->isHidden());
    ASSERT_TRUE(waitFor([&] { return rooms->dataArr().size() == 20; }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(rooms->footer()->isHidden());
    EXPECT_EQ(rooms->footer()->state(), ui::RefreshState::Idle);
    EXPECT_EQ(rooms->nextPage(), 2);
    EXPECT_EQ(rooms->mainCollectionView()->frame().width(), 1024);

    scrollToEnd(*rooms);
    ASSERT_TRUE(waitFor([&] { return rooms->dataArr().size() == 30; }));
    ui::test::runUntilIdle();
    // 20 + 10 rooms reach the total of 30, so the footer goes away and no third page is requested.
    EXPECT_TRUE(rooms->isAllLoad());
    EXPECT_TRUE(rooms->footer()->isHidden());
    EXPECT_EQ(rooms->footer()->state(), ui::RefreshState::NoMoreData);
    scrollToEnd(*rooms);
    settle();
    EXPECT_EQ(api().requestCount(livePath(20, 2)), 1u);
    EXPECT_EQ(api().requestCount(livePath(20, 3)), 0u);

    ASSERT_TRUE(ui::test::tap(rooms->mainCollectionView()->visibleCells().back()));
    // A tap on this page neither opens a room nor reports an event.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(RoomGridTest, RoomsListWithOnePageHidesTheFooterAndAFailedRefreshCanBeRetried) {
    serveLive(20, 20);
    // Must follow serveLive(), as it replaces the good page 1 set there.
    api().setRawReply(livePath(20, 1), standin::Reply::text("down", 503));
    auto rooms = show(std::make_shared<KXRoomsController>());
    ASSERT_TRUE(waitFor([&] { return cover(*rooms) != nullptr; }));
    EXPECT_EQ(cover(*rooms)->state(), KXStateView::kNetworkError);
    api().clearReply(livePath(20, 1));
    serveLive(20, 20);
    ui::test::tap(cover(*rooms));
    ASSERT_TRUE(waitFor([&] { return rooms->dataArr().size() == 20; }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(cover(*rooms));
    EXPECT_TRUE(rooms->isAllLoad());
    EXPECT_TRUE(rooms->footer()->isHidden());
    scrollToEnd(*rooms);
    settle();
    EXPECT_EQ(api().requestCount(livePath(20, 2)), 0u);
}

TEST_F(RoomGridTest, CategoryAsksTheServerForItsGameAndShowsTheEmptyState) {
    const std::string p1 = "api/static/game.lives/12/40-1.json";
    // A successful reply with a total of 0 and no rooms leads to the empty state, not to the
    // network one.
    api().setData(p1, page(0, Json::Value(Json::arrayValue)));
    Json::Value stored;
    // Same envelope as a real reply, with code and data. If the page did read the cache, five
    // rooms would show instead of the empty state.
    stored["code"] = 0;
    stored["data"] = page(5, rooms(5, "cached"));
    ASSERT_TRUE(KXDBManager::sharedKXDBManager().putCache(p1, stored));  // this page never reads it
    auto category = std::make_shared<KXCategoryController>();
    // Game and title are set before show(), because the first request already needs the id for its
    // path.
    category->gameItem = std::make_shared<KXGameItem>();
    category->gameItem->ID = "12";
    category->naviTitle = "英雄";
    api().setDelay(p1, 300);
    show(category);
    ASSERT_TRUE(cover(*category));
    EXPECT_EQ(cover(*category)->state(), KXStateView::kLoading);
    ASSERT_TRUE(waitFor([&] { return cover(*category) && cover(*category)->state() == KXStateView::kEmpty; }));
    EXPECT_EQ(api().requestCount(p1), 1u);
    EXPECT_EQ(cover(*category)->state(), KXStateView::kEmpty);
    EXPECT_EQ(cover(*category)->textLabel()->text(), "暂无数据");
    EXPECT_EQ(category->titleLabel()->text(), "英雄");

    // 100 rooms: 40, 40, 20 and then nothing more.
    api().setDelay(p1, 0);
    for (int p = 1; p <= 3; ++p) {
        // Page 1 is set again here, replacing the empty reply from above.
        api().setData("api/static/game.lives/12/40-" + std::to_string(p) + ".json",
                      page(100, rooms(p == 3 ? 20 : 40, "g", (p - 1) * 40 + 1)));
    }
    category->refreshData(false);  // the empty cover lies over the list: no pull reaches it
    ASSERT_TRUE(waitFor([&] { return category->dataArr().size() == 40; }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(cover(*category));
    scrollToEnd(*category);
    ASSERT_TRUE(waitFor([&] { return category->dataArr().size() == 80; }));
    ui::test::runUntilIdle();
    scrollToEnd(*category);
    ASSERT_TRUE(waitFor([&] { return category->dataArr().size() == 100; }));
    ui::test::runUntilIdle();
    EXPECT_TRUE(category->isAllLoad());
    scrollToEnd(*category);
    settle();
    EXPECT_EQ(api().requestCount("api/static/game.lives/12/40-4.json"), 0u);

    ASSERT_TRUE(ui::test::tap(category->mainCollectionView()->visibleCells().back()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(events.back().second, "游戏分类");
}

}  // namespace
