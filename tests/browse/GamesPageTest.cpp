#include "app/store/KXDBManager.h"
#include "app/ui/KXStateView.h"
#include "browse/KXCategoryController.h"
#include "browse/KXGamesController.h"
#include "browse/KXGamsCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControl.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

std::string gamesPath(int pageNo) { return "api/static/game.lists/36-" + std::to_string(pageNo) + ".json"; }

class GamesPageTest : public BrowseTest {
protected:
    // Serves `total` games, 36 to a page, with ids from 1.
    void serveGames(int total) {
        for (int p = 1; (p - 1) * 36 < total || p == 1; ++p) {
            Json::Value list(Json::arrayValue);
            for (int i = (p - 1) * 36 + 1; i <= std::min(total, p * 36); ++i) {
                Json::Value g;
                g["id"] = std::to_string(i);
                g["name"] = "game " + std::to_string(i);
                g["spic"] = "";
                list.append(g);
            }
            Json::Value data;
            data["cnt"] = total;
            data["games"] = list;
            api().setData(gamesPath(p), data);
        }
    }
    std::shared_ptr<KXStateView> cover(KXGamesController& page) { return KXState::stateViewOf(*page.containerView()); }
    void scrollToEnd(KXGamesController& page) {
        auto cv = page.mainCollectionView();
        int n = cv->numberOfItems(0);
        if (n > 0) cv->scrollToItem(ui::IndexPath::forItem(n - 1, 0), ui::ScrollPosition::Bottom, false);
        ui::test::runUntilIdle();
    }
};

TEST_F(GamesPageTest, OnePageHidesTheFooterAndATapPushesTheGamesRooms) {
    serveGames(3);
    api().setDelay(gamesPath(1), 300);
    api().setData("api/static/game.lives/2/40-1.json", page(2, rooms(2, "g")));
    auto games = show(std::make_shared<KXGamesController>());
    EXPECT_EQ(pages, (std::vector<std::string>{"begin 游戏"}));
    ASSERT_TRUE(cover(*games));
    EXPECT_EQ(cover(*games)->state(), KXStateView::kLoading);
    ASSERT_TRUE(waitFor([&] { return games->dataArr().size() == 3; }));
    settle();
    EXPECT_FALSE(cover(*games));
    EXPECT_TRUE(games->isAllLoad());
    EXPECT_TRUE(games->footer()->isHidden());
    EXPECT_EQ(games->footer()->state(), ui::RefreshState::NoMoreData);
    scrollToEnd(*games);
    settle();
    EXPECT_EQ(api().requestCount(gamesPath(2)), 0u);

    auto cell = std::dynamic_pointer_cast<KXGamsCell>(games->mainCollectionView()->cellForItem(ui::IndexPath::forItem(1, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "game 2");
    ASSERT_TRUE(ui::test::tap(cell));
    ui::test::runUntilIdle();
    auto category = std::dynamic_pointer_cast<KXCategoryController>(nav_->topViewController());
    ASSERT_TRUE(category);
    EXPECT_EQ(category->naviTitle, "game 2");
    EXPECT_EQ(category->titleLabel()->text(), "game 2");
    ASSERT_TRUE(waitFor([&] { return category->dataArr().size() == 2; }));
    EXPECT_EQ(pages, (std::vector<std::string>{"begin 游戏", "end 游戏"}));
}

TEST_F(GamesPageTest, PagesUntilTheTotalAndAStoredFirstPageSendsNoRequestUntilPulled) {
    serveGames(80);
    auto games = show(std::make_shared<KXGamesController>());
    ASSERT_TRUE(waitFor([&] { return games->dataArr().size() == 36; }));
    settle();
    EXPECT_FALSE(games->footer()->isHidden());
    scrollToEnd(*games);
    ASSERT_TRUE(waitFor([&] { return games->dataArr().size() == 72; }));
    settle();
    scrollToEnd(*games);
    ASSERT_TRUE(waitFor([&] { return games->dataArr().size() == 80; }));
    settle();
    EXPECT_TRUE(games->isAllLoad());
    EXPECT_TRUE(games->footer()->isHidden());
    scrollToEnd(*games);
    settle();
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(api().requestCount(gamesPath(p)), 1u) << p;
    EXPECT_EQ(api().requestCount(gamesPath(4)), 0u);
    EXPECT_EQ(games->dataArr().back()->ID, "80");

    // A second games page answers page 1 from the stored copy; a pull asks the server.
    serveGames(5);
    auto again = show(std::make_shared<KXGamesController>());
    settle();
    EXPECT_EQ(again->dataArr().size(), 36u);
    EXPECT_EQ(api().requestCount(gamesPath(1)), 1u);
    ui::test::pullDown(again->mainCollectionView().get());
    ASSERT_TRUE(waitFor([&] { return again->dataArr().size() == 5; }));
    settle();
    EXPECT_FALSE(again->header()->isRefreshing());
    EXPECT_EQ((*KXDBManager::sharedKXDBManager().getCache(gamesPath(1)))["data"]["cnt"].asInt(), 5);
}

TEST_F(GamesPageTest, FailuresCoverTheGridAndTheRetryAsksTheSamePage) {
    serveGames(50);
    api().setRawReply(gamesPath(1), standin::Reply::text("down", 503));
    auto games = show(std::make_shared<KXGamesController>());
    ASSERT_TRUE(waitFor([&] { return cover(*games) && cover(*games)->state() == KXStateView::kNetworkError; }));
    api().clearReply(gamesPath(1));
    serveGames(50);
    api().setRawReply(gamesPath(2), standin::Reply::text("down", 503));
    ASSERT_TRUE(ui::test::tap(cover(*games)));
    EXPECT_EQ(cover(*games)->state(), KXStateView::kLoading);
    ASSERT_TRUE(waitFor([&] { return games->dataArr().size() == 36; }));
    settle();
    EXPECT_FALSE(cover(*games));

    scrollToEnd(*games);
    ASSERT_TRUE(waitFor([&] { return cover(*games) && cover(*games)->state() == KXStateView::kNetworkError; }));
    EXPECT_NE(games->footer()->state(), ui::RefreshState::Refreshing);
    api().clearReply(gamesPath(2));
    serveGames(50);
    ASSERT_TRUE(ui::test::tap(cover(*games)));
    ASSERT_TRUE(waitFor([&] { return games->dataArr().size() == 50; }));
    settle();
    EXPECT_FALSE(cover(*games));
    EXPECT_EQ(api().requestCount(gamesPath(2)), 2u);
    EXPECT_TRUE(games->isAllLoad());

    // A server error on a pull keeps the list.
    api().setError(gamesPath(1), 8, "busy");
    games->baseHomeLogoClick();
    EXPECT_EQ(games->mainCollectionView()->contentOffset().y, 0);
    ui::test::pullDown(games->mainCollectionView().get());
    ASSERT_TRUE(waitFor([&] { return api().requestCount(gamesPath(1)) == 3; }));
    settle();
    EXPECT_FALSE(games->header()->isRefreshing());
    EXPECT_EQ(games->dataArr().size(), 50u);
}

}  // namespace
