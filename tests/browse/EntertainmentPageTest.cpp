#include "app/store/KXDBManager.h"
#include "app/ui/KXStateView.h"
#include "browse/KXLiveController.h"
#include "browse/KXSectionHeaderView.h"
#include "platform/ui/RefreshControl.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

const std::string kHot = "api/static/live.area/gamer.json";
const std::string kArea = "api/static/index.area/gammer-none-all.json";
std::string zonePath(int pageNo) { return "api/static/game.lives/65/40-" + std::to_string(pageNo) + ".json"; }

class EntertainmentPageTest : public BrowseTest {
protected:
    static Json::Value hot(int n, const std::string& prefix = "h") {
        Json::Value data;
        data["banner"] = rooms(n, prefix);
        return data;
    }
    static Json::Value category(const std::string& title, int n) {
        Json::Value c;
        c["title"] = title;
        c["gameIds"] = "[\"7\"]";
        c["lists"] = rooms(n, title);
        return c;
    }
    void serveZone(int total) {
        for (int p = 1; (p - 1) * 40 < total || p == 1; ++p) {
            int n = std::min(40, total - (p - 1) * 40);
            api().setData(zonePath(p), page(total, rooms(n, "z", (p - 1) * 40 + 1)));
        }
    }
    std::shared_ptr<KXStateView> cover(KXLiveController& page) { return KXState::stateViewOf(*page.containerView()); }
    std::string headerTitle(KXLiveController& page, int section) {
        auto cv = page.mainCollectionView();
        auto view = std::dynamic_pointer_cast<KXSectionHeaderView>(
            page.viewForSupplementaryElement(*cv, ui::kSectionHeader, ui::IndexPath::forItem(0, section)));
        return view && view->myTitleLabel() ? view->myTitleLabel()->text() : "?";
    }
    void scrollToEnd(KXLiveController& page) {
        auto cv = page.mainCollectionView();
        int last = cv->numberOfSections() - 1;
        int n = cv->numberOfItems(last);
        if (n > 0) cv->scrollToItem(ui::IndexPath::forItem(n - 1, last), ui::ScrollPosition::Bottom, false);
        ui::test::runUntilIdle();
    }
};

TEST_F(EntertainmentPageTest, SectionsShowWholeRowsOfHotRoomsAndCategoriesThenEveryRoom) {
    api().setData(kHot, hot(3));
    Json::Value area(Json::arrayValue);
    area.append(category("three", 3));
    area.append(category("five", 5));
    area.append(category("twelve", 12));
    api().setData(kArea, area);
    serveZone(30);
    api().setDelay(zonePath(1), 300);

    auto live = show(std::make_shared<KXLiveController>());
    ASSERT_TRUE(cover(*live));
    EXPECT_EQ(cover(*live)->state(), KXStateView::kLoading);
    ASSERT_TRUE(waitFor([&] { return live->roomsArr().size() == 30; }));
    settle();
    ASSERT_TRUE(cover(*live));  // it goes a moment after the last of the three lists
    ui::test::advance(600);
    EXPECT_FALSE(cover(*live));

    ASSERT_EQ(live->catogoryArr().size(), 2u);  // the one of three rooms is dropped
    auto cv = live->mainCollectionView();
    ASSERT_EQ(cv->numberOfSections(), 4);
    std::vector<std::pair<std::string, int>> shown;
    for (int s = 0; s < 4; ++s) shown.push_back({headerTitle(*live, s), cv->numberOfItems(s)});
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, int>>{{"热门直播", 0}, {"five", 4}, {"twelve", 8}, {"全部主播", 30}}));

    // Everything fits one page: no footer and no second page, however far it scrolls.
    EXPECT_TRUE(live->isAllLoad());
    EXPECT_TRUE(live->footer()->isHidden());
    scrollToEnd(*live);
    settle();
    EXPECT_EQ(api().requestCount(zonePath(2)), 0u);
    EXPECT_FALSE(live->header()->isRefreshing());

    // A tile of a category opens its room.
    auto cell = cv->cellForItem(ui::IndexPath::forItem(7, 2));
    if (!cell) {
        cv->scrollToItem(ui::IndexPath::forItem(7, 2), ui::ScrollPosition::Top, false);
        ui::test::runUntilIdle();
        cell = cv->cellForItem(ui::IndexPath::forItem(7, 2));
    }
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::test::tap(cell));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, "twelve8");
    EXPECT_EQ(opened[0].from, live.get());
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"goto_liveroom", "百变娱乐"}));
}

TEST_F(EntertainmentPageTest, ZoneRoomsPageUntilTheTotalAndAFailedPageIsRetried) {
    api().setData(kHot, hot(8));
    api().setData(kArea, Json::Value(Json::arrayValue));
    serveZone(100);
    auto live = show(std::make_shared<KXLiveController>());
    ASSERT_TRUE(waitFor([&] { return live->roomsArr().size() == 40; }));
    settle();
    ui::test::advance(600);
    EXPECT_FALSE(cover(*live));
    EXPECT_EQ(live->totalCount(), 100);
    EXPECT_FALSE(live->footer()->isHidden());
    EXPECT_EQ(live->mainCollectionView()->numberOfItems(0), 8);

    api().setRawReply(zonePath(2), standin::Reply::text("down", 503));
    scrollToEnd(*live);
    ASSERT_TRUE(waitFor([&] { return cover(*live) && cover(*live)->state() == KXStateView::kNetworkError; }));
    EXPECT_EQ(live->roomsArr().size(), 40u);
    api().clearReply(zonePath(2));
    serveZone(100);
    ASSERT_TRUE(ui::test::tap(cover(*live)));
    ASSERT_TRUE(waitFor([&] { return live->roomsArr().size() == 80; }));
    settle();
    EXPECT_FALSE(cover(*live));
    EXPECT_EQ(api().requestCount(zonePath(2)), 2u);

    scrollToEnd(*live);
    ASSERT_TRUE(waitFor([&] { return live->roomsArr().size() == 100; }));
    settle();
    EXPECT_TRUE(live->isAllLoad());
    EXPECT_EQ(live->footer()->state(), ui::RefreshState::NoMoreData);
    EXPECT_TRUE(live->footer()->isHidden());
    EXPECT_EQ(live->roomsArr().back()->ID, "z100");
    scrollToEnd(*live);
    settle();
    EXPECT_EQ(api().requestCount(zonePath(3)), 1u);
    EXPECT_EQ(api().requestCount(zonePath(4)), 0u);
}

TEST_F(EntertainmentPageTest, StoredListsShowAtOnceThenTheServerReplacesEachOnItsOwn) {
    auto& db = KXDBManager::sharedKXDBManager();
    auto stored = [](const Json::Value& data) {
        Json::Value reply;
        reply["code"] = 0;
        reply["message"] = "";
        reply["data"] = data;
        return reply;
    };
    Json::Value area(Json::arrayValue);
    area.append(category("old", 4));
    db.putCache(kHot, stored(hot(4, "oldhot")));
    db.putCache(kArea, stored(area));
    db.putCache(zonePath(1), stored(page(2, rooms(2, "old"))));

    // The server: new hot rooms and rooms, but the categories fail.
    api().setData(kHot, hot(8, "newhot"));
    api().setError(kArea, 8, "busy");
    api().setData(zonePath(1), page(3, rooms(3, "new")));
    for (const auto& p : {kHot, kArea, zonePath(1)}) api().setDelay(p, 300);

    auto live = show(std::make_shared<KXLiveController>());
    EXPECT_EQ(live->hotroomsArr().size(), 4u);
    ASSERT_EQ(live->catogoryArr().size(), 1u);
    EXPECT_EQ(live->roomsArr().size(), 2u);
    EXPECT_TRUE(live->header()->isRefreshing());  // its own refresh asks the server

    ASSERT_TRUE(waitFor([&] { return live->roomsArr().size() == 3 && live->hotroomsArr().size() == 8; }));
    settle();
    ui::test::advance(600);
    EXPECT_FALSE(cover(*live));
    EXPECT_FALSE(live->header()->isRefreshing());
    ASSERT_EQ(live->catogoryArr().size(), 1u);  // the failed list keeps what it had
    EXPECT_EQ(live->catogoryArr()[0]->title, "old");
    EXPECT_EQ(api().requestCount(kArea), 1u);
    EXPECT_EQ(api().requestCount(zonePath(1)), 1u);
}

TEST_F(EntertainmentPageTest, AFirstLoadThatFailsOffersARetryInsteadOfSpinningOn) {
    api().setData(kHot, hot(4));
    api().setData(kArea, Json::Value(Json::arrayValue));
    api().setRawReply(zonePath(1), standin::Reply::text("down", 503));
    auto live = show(std::make_shared<KXLiveController>());
    ASSERT_TRUE(waitFor([&] { return cover(*live) && cover(*live)->state() == KXStateView::kNetworkError; }));
    settle();
    EXPECT_FALSE(live->header()->isRefreshing());
    api().clearReply(zonePath(1));
    serveZone(10);
    ASSERT_TRUE(ui::test::tap(cover(*live)));
    ASSERT_TRUE(waitFor([&] { return live->roomsArr().size() == 10; }));
    settle();
    ui::test::advance(600);
    EXPECT_FALSE(cover(*live));
}

}  // namespace
