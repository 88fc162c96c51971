#include "app/store/KXDBManager.h"
#include "app/ui/KXStateView.h"
#include "browse/KXCategoryController.h"
#include "browse/KXHomeController.h"
#include "browse/KXRoomCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/ScrollView.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

const char* const kIndex = "api/static/live.index/recommend-new.json";
const char* const kBanner = "api/touch/apps.banner";

// The game ids travel as a string that itself holds JSON, such as "[12]" or "null". The room ids
// are the prefix and a number counted from 1, so prefix "r" gives r1, r2 and so on.
Json::Value section(const std::string& title, const std::string& gameIds, int n, const std::string& prefix) {
    Json::Value s;
    s["title"] = title;
    s["gameIds"] = gameIds;
    s["nums"] = std::to_string(n);
    s["lists"] = BrowseTest::rooms(n, prefix);
    return s;
}

// An empty spic makes a banner without a picture, which the page keeps in its data but the
// carousel leaves out.
Json::Value banner(const std::string& roomId, const std::string& spic) {
    Json::Value b;
    b["roomId"] = roomId;
    b["title"] = "banner " + roomId;
    b["weight"] = 1;
    b["spic"] = spic;
    b["url"] = "";
    return b;
}

// The database keeps the whole reply and not just its data, so a stored copy must have the same
// outer fields as a server reply.
Json::Value envelope(const Json::Value& data) {
    Json::Value reply;
    reply["code"] = 0;
    reply["message"] = "ok";
    reply["data"] = data;
    return reply;
}

class HomePageTest : public BrowseTest {
protected:
    std::shared_ptr<KXHomeController> open() { return show(std::make_shared<KXHomeController>()); }

    // The section cell of row i, scrolled into view when needed.
    std::shared_ptr<KXHomeCell> sectionCell(KXHomeController& home, int row) {
        // The table has cells only for rows near the visible part, so a row further down is
        // scrolled to first. That moves the table, and a test that needs the upper rows afterwards
        // may have to scroll back.
        auto ip = ui::IndexPath::forRow(row, 0);
        if (!home.mainTbv()->cellForRow(ip)) {
            home.mainTbv()->scrollToRow(ip, ui::ScrollPosition::Top, false);
            ui::test::runUntilIdle();
        }
        auto cell = std::dynamic_pointer_cast<KXHomeCell>(home.mainTbv()->cellForRow(ip));
        // A fatal assertion cannot be used in a function that returns a value, so this only
        // records the failure and a null cell can still come back.
        EXPECT_TRUE(cell) << "row " << row;
        return cell;
    }
    // The cover is attached to the container view, not to the page's own view, so it has to be
    // looked up there. Each call looks again, because a load can remove or replace it.
    std::shared_ptr<KXStateView> cover(KXHomeController& home) {
        return KXState::stateViewOf(*home.containerView());
    }
    // A real picture URL on the stand-in: the banner needs pictures to show.
    std::string picture(const std::string& name) { return standin_->url("api/pictures/" + name + ".jpg"); }
};

TEST(HomeSectionModelTest, TileCountAndRowHeightFollowTheRoomCount) {
    // A plain test has no fixture, so it resets the UI state itself before the model measures
    // anything.
    ui::test::resetWorld();
    const double itemW = (1024 - 150) * 0.25;
    // The width is (1024 - 150) / 4 = 218.5 and the height about 170.23. The ratio is rounded to
    // float before the division, and that rounding can move the height by more than the 1e-9
    // allowed below, so the casts must stay.
    const double itemH = itemW / (double)(float)(421.0 / 328.0);
    struct Case {
        int rooms;
        int64_t tiles;
    } cases[] = {{0, 0}, {3, 0}, {4, 4}, {5, 4}, {7, 4}, {8, 8}, {9, 8}, {12, 8}, {100, 8}};
    // Tiles come in full rows of four and in two rows at most: 7 rooms give 4 tiles, 9 give 8, and
    // 100 still give 8. The model keeps all the rooms; only the tile count is cut.
    for (auto c : cases) {
        SCOPED_TRACE(c.rooms);
        Json::Value s;
        s["lists"] = BrowseTest::rooms(c.rooms);
        auto model = KXHomeCatogoryModel::fromJson(s);
        EXPECT_EQ(model->itemCount, c.tiles);
        EXPECT_EQ(model->lists().size(), (size_t)c.rooms);
        EXPECT_NEAR(model->itemW, itemW, 1e-9);
        EXPECT_NEAR(model->itemH, itemH, 1e-9);
        // Each row of tiles takes its height plus 15, and 15 + 44 is added once. Eight tiles give
        // about 185.23 * 2 + 59 = 429.47. Without a full row the height is zero, so the section
        // takes no space.
        double height = c.tiles ? (itemH + 15) * (double)(c.tiles / 4) + 15 + 44 : 0;
        EXPECT_NEAR(model->cellHeight, height, 1e-9);
    }
    // Only a missing, empty or "null" value means no game. "[]" counts as having one, so such a
    // section shows its more button although the list names no game to open.
    struct GameCase {
        Json::Value gameIds;
        bool hasGame;
    } games[] = {{"[12]", true}, {"", false}, {"null", false}, {Json::Value(), false}, {"[]", true}};
    for (const auto& g : games) {
        Json::Value s;
        if (!g.gameIds.isNull()) s["gameIds"] = g.gameIds;
        EXPECT_EQ(KXHomeCatogoryModel::fromJson(s)->hasGame(), g.hasGame) << g.gameIds.toStyledString();
    }
}

TEST_F(HomePageTest, StoredIndexShowsFirstThenPullAsksTheServerAndErrorsKeepTheSections) {
    Json::Value stored(Json::arrayValue);
    stored.append(section("热门", "[12]", 8, "c"));
    // Three rooms do not fill a row of tiles, so this section stays in the data and in the table's
    // row count but gets height zero. Row numbers therefore still match section numbers.
    stored.append(section("少", "null", 3, "s"));
    ASSERT_TRUE(KXDBManager::sharedKXDBManager().putCache(kIndex, envelope(stored)));
    Json::Value banners(Json::arrayValue);
    banners.append(banner("b1", picture("one")));
    api().setData(kBanner, banners);

    auto home = open();
    // The stored copy answered inside the first load: no index request at all.
    ASSERT_EQ(home->dataArr().size(), 2u);
    EXPECT_EQ(home->dataArr()[0]->title, "热门");
    EXPECT_FALSE(cover(*home));
    EXPECT_EQ(home->mainTbv()->numberOfRows(0), 2);
    EXPECT_NEAR(home->mainTbv()->rectForRow(ui::IndexPath::forRow(1, 0)).height(), 0, 1e-9);
    auto cell = sectionCell(*home, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "热门");
    EXPECT_FALSE(cell->catogoryBtn()->isHidden());
    EXPECT_EQ(cell->myCollectionView()->numberOfItems(0), 8);
    // ...but the banner always comes from the server.
    ASSERT_TRUE(waitFor([&] { return home->focuses().size() == 1; }));
    EXPECT_EQ(api().requestCount(kIndex), 0u);
    EXPECT_EQ(api().requestCount(kBanner), 1u);

    Json::Value fresh(Json::arrayValue);
    fresh.append(section("新的", "", 6, "n"));
    api().setData(kIndex, fresh);
    // A pull goes past the stored copy, which still holds the two old sections, and asks the
    // server. The single new section shows which source was used.
    ui::test::pullDown(home->mainTbv().get());
    ASSERT_TRUE(home->mainTbv()->refreshHeader()->isRefreshing());
    ASSERT_TRUE(waitFor([&] { return home->dataArr().size() == 1; }));
    ui::test::runUntilIdle();
    EXPECT_EQ(home->dataArr()[0]->title, "新的");
    EXPECT_FALSE(home->mainTbv()->refreshHeader()->isRefreshing());
    EXPECT_EQ(api().requestCount(kIndex), 1u);
    // Six rooms make only one full row, so four tiles remain. The empty game id string hides the
    // more button.
    EXPECT_EQ(sectionCell(*home, 0)->myCollectionView()->numberOfItems(0), 4);
    EXPECT_TRUE(sectionCell(*home, 0)->catogoryBtn()->isHidden());
    // The reply was stored for the next start.
    EXPECT_EQ((*KXDBManager::sharedKXDBManager().getCache(kIndex))["data"][0]["title"].asString(), "新的");

    // A server error: an alert with its message, the sections stay.
    api().setError(kIndex, 9, "首页维护中");
    ui::test::pullDown(home->mainTbv().get());
    // The sections do not change on an error, so the end of the refreshing state is the sign that
    // the reply has been handled.
    ASSERT_TRUE(waitFor([&] { return !home->mainTbv()->refreshHeader()->isRefreshing(); }));
    ui::test::runUntilIdle();
    ASSERT_TRUE(ui::test::lastAlert());
    EXPECT_EQ(ui::test::lastAlert()->message, "首页维护中");
    ASSERT_EQ(home->dataArr().size(), 1u);
    EXPECT_EQ(home->dataArr()[0]->title, "新的");
    EXPECT_FALSE(cover(*home));

    // A transport failure: the network-error cover; its tap shows loading and asks again.
    api().setRawReply(kIndex, standin::Reply::text("<html>bad gateway</html>", 502));
    ui::test::pullDown(home->mainTbv().get());
    ASSERT_TRUE(waitFor([&] { return cover(*home) != nullptr; }));
    EXPECT_EQ(cover(*home)->state(), KXStateView::kNetworkError);
    EXPECT_EQ(cover(*home)->textLabel()->text(), "网络异常，点击重试");
    EXPECT_FALSE(home->mainTbv()->refreshHeader()->isRefreshing());
    EXPECT_EQ(home->dataArr().size(), 1u);

    api().setData(kIndex, stored);
    // Counting from here makes the final check independent of the earlier pulls: the tap must add
    // exactly one request. The database already holds a copy by now, so the new request also shows
    // that a retry does not settle for it.
    size_t before = api().requestCount(kIndex);
    ASSERT_TRUE(ui::test::tap(cover(*home)));
    // The cover is looked up again after the tap, since the loading state may be shown by another
    // view than the one tapped.
    ASSERT_TRUE(cover(*home));
    EXPECT_EQ(cover(*home)->state(), KXStateView::kLoading);
    ASSERT_TRUE(waitFor([&] { return home->dataArr().size() == 2; }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(cover(*home));
    EXPECT_EQ(api().requestCount(kIndex), before + 1);
}

TEST_F(HomePageTest, FirstLoadWithoutCacheShowsLoadingAndAServerErrorDoesNotLeaveItUp) {
    // The database has nothing for this path, so the first load has to go to the server, and this
    // error is the first thing it gets.
    api().setError(kIndex, 3, "稍后再试");
    api().setDelay(kIndex, 300);  // long enough to see the loading state
    auto home = open();
    ASSERT_TRUE(cover(*home));
    EXPECT_EQ(cover(*home)->state(), KXStateView::kLoading);
    EXPECT_EQ(cover(*home)->textLabel()->text(), "正在努力加载中...");
    // The alert is the sign that the delayed error has arrived. By then the loading cover must be
    // gone, or it would stay over the page with no load running.
    ASSERT_TRUE(waitFor([&] { return !ui::test::shownAlerts().empty(); }));
    EXPECT_EQ(ui::test::lastAlert()->message, "稍后再试");
    EXPECT_FALSE(cover(*home));
    EXPECT_TRUE(home->dataArr().empty());
    EXPECT_EQ(api().requestCount(kBanner), 0u);  // the banner follows a good index only
}

TEST_F(HomePageTest, TilesAndBannersOpenTheirRooms) {
    Json::Value sections(Json::arrayValue);
    // Of these five rooms four get tiles. Counting from zero, tile 1 is the room whose id is
    // blanked below, and tile 2 is "r3".
    Json::Value first = section("推荐", "", 5, "r");
    first["lists"][1]["id"] = "  ";  // a tile without a room id opens nothing
    sections.append(first);
    api().setData(kIndex, sections);
    Json::Value banners(Json::arrayValue);
    // Four banners come in but three have pictures, so the carousel's positions 0, 1 and 2 stand
    // for "b1", "b3" and the blank id. A position has to be looked up among the banners with
    // pictures, or position 1 would open "nopic".
    banners.append(banner("b1", picture("one")));
    banners.append(banner("nopic", ""));  // not shown: the carousel counts only pictures
    banners.append(banner("b3", picture("three")));
    banners.append(banner(" ", picture("four")));
    api().setData(kBanner, banners);
    // The delay leaves time to look at the carousel while it has no banners.
    api().setDelay(kBanner, 300);

    auto home = open();
    ASSERT_TRUE(waitFor([&] { return home->dataArr().size() == 1; }));
    ui::test::runUntilIdle();
    // Before any banner item the carousel shows its placeholder and takes no touches.
    ASSERT_EQ(home->focusView()->imageViews().size(), 1u);
    EXPECT_EQ(home->focusView()->imageViews()[0]->image()->name(), "load_img_icon.png");
    ui::test::tap(home->focusView());
    EXPECT_TRUE(opened.empty());

    auto cell = sectionCell(*home, 0);
    ASSERT_TRUE(cell);
    auto tile = [&](int i) { return cell->myCollectionView()->cellForItem(ui::IndexPath::forItem(i, 0)); };
    ASSERT_TRUE(tile(2));
    ASSERT_TRUE(ui::test::tap(tile(2)));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, "r3");
    EXPECT_EQ(opened[0].from, home.get());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"goto_liveroom", "首页单元格"}));
    // A blank id stops the tap before both the opening and the event, so no visit is counted for a
    // room that was not opened.
    ui::test::tap(tile(1));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(events.size(), 1u);

    // All four banners are kept in the data, while the carousel's own picture list below has
    // three.
    ASSERT_TRUE(waitFor([&] { return home->focuses().size() == 4; }));
    EXPECT_EQ(home->focusView()->images().size(), 3u);
    EXPECT_TRUE(home->focusView()->isRolling());
    EXPECT_EQ(home->focusView()->rollingDelayTime(), 3);
    ASSERT_TRUE(ui::test::tap(home->focusView()));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].roomId, "b1");
    EXPECT_EQ(events.back().second, "首页轮播图");
    // The delay is given in seconds and the test clock runs in milliseconds, so 3000 is exactly
    // one turn.
    ui::test::advance(3000);  // the carousel turns by itself
    EXPECT_EQ(home->focusView()->currentIndex(), 1);
    ui::test::tap(home->focusView());
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2].roomId, "b3");
    ui::test::advance(3000);
    ui::test::tap(home->focusView());  // the banner whose room id is blank
    EXPECT_EQ(opened.size(), 3u);
    ui::test::advance(3000);
    EXPECT_EQ(home->focusView()->currentIndex(), 0);  // wrapped

    // An empty banner reply later changes nothing.
    api().setData(kBanner, Json::Value(Json::arrayValue));
    api().setDelay(kBanner, 0);
    // The pull reloads the index, and the good index sends the banner request again. This is why
    // waiting for the second banner request is enough to know that the empty reply was asked for.
    ui::test::pullDown(home->mainTbv().get());
    ASSERT_TRUE(waitForRequests(kBanner, 2));
    EXPECT_EQ(home->focuses().size(), 4u);
    EXPECT_EQ(home->focusView()->images().size(), 3u);
}

TEST_F(HomePageTest, MoreButtonOpensTheFirstGameOfTheSection) {
    Json::Value sections(Json::arrayValue);
    // The three sections differ in their game ids: two games, an empty list, and none. Four rooms
    // each give every section one row of tiles, so none of them is collapsed.
    sections.append(section("英雄", "[12, 13]", 4, "a"));
    sections.append(section("空", "[]", 4, "b"));
    sections.append(section("无", "null", 4, "c"));
    api().setData(kIndex, sections);
    api().setData("api/static/game.lives/12/40-1.json", page(2, rooms(2, "g")));
    auto home = open();
    ASSERT_TRUE(waitFor([&] { return home->dataArr().size() == 3; }));
    ui::test::runUntilIdle();

    EXPECT_TRUE(sectionCell(*home, 2)->catogoryBtn()->isHidden());
    // Looking at section 2 may have scrolled the table down, so it goes back to the top for the
    // taps on the upper rows.
    home->mainTbv()->setContentOffset({0, 0});
    ui::test::runUntilIdle();
    ASSERT_TRUE(ui::test::tap(sectionCell(*home, 1)->catogoryBtn()));  // an empty array: nothing
    // Gives a page change time to finish, so the single controller left means that nothing was
    // pushed.
    ui::test::advance(400);
    EXPECT_EQ(nav_->viewControllers().size(), 1u);

    ASSERT_TRUE(ui::test::tap(sectionCell(*home, 0)->catogoryBtn()));
    ui::test::advance(400);
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    auto category = std::dynamic_pointer_cast<KXCategoryController>(nav_->topViewController());
    ASSERT_TRUE(category);
    // The first id of "[12, 13]" is used, and the category page takes its title from the section.
    EXPECT_EQ(category->gameItem->ID, "12");
    EXPECT_EQ(category->naviTitle, "英雄");
    EXPECT_EQ(category->titleLabel()->text(), "英雄");
    ASSERT_TRUE(waitFor([&] { return category->dataArr().size() == 2; }));
    EXPECT_EQ(api().requestCount("api/static/game.lives/12/40-1.json"), 1u);
}

// Stands in for the real ad and counts the calls, so the test can tell when the countdown starts
// and that it is stopped once.
struct FakeAd : KXLaunchAd {
    std::shared_ptr<ui::View> view_ = ui::View::create({0, 0, 1024, 768});
    int started = 0, stopped = 0;
    std::shared_ptr<ui::View> view() override { return view_; }
    std::string title() const override { return "广告"; }
    void startCountDown() override { ++started; }
    void stopCountDown() override { ++stopped; }
};

TEST_F(HomePageTest, LaunchAdCoversTheAppAndLinkCommandsCloseIt) {
    auto ad = std::make_shared<FakeAd>();
    std::function<void()> finish;
    std::function<void(const std::string&)> jump;
    int asked = 0;
    // The hook is set before the page appears, because the page asks for its ad as it appears. The
    // two callbacks are kept so that the test can call them later as the ad would.
    KXBrowseHooks::shared().makeLaunchAd = [&](const ui::Rect& frame, std::function<void()> f,
                                              std::function<void(const std::string&)> j) {
        ++asked;
        EXPECT_EQ(frame, (ui::Rect{0, 0, 1024, 768}));
        finish = f;
        jump = j;
        return std::static_pointer_cast<KXLaunchAd>(ad);
    };
    // The main controller holds the page in its content area.
    auto main = std::make_shared<ui::ViewController>();
    auto home = std::make_shared<KXHomeController>();
    // The page needs to know the main controller before it appears, since it is the main view that
    // gets hidden behind the ad.
    home->mainController = main;
    window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(main);
    window_->makeKeyAndVisible();
    main->addChildViewController(home);
    main->view()->addSubview(home->view());
    // The child's view is added by hand, so its appearance is also announced by hand; these calls
    // set off the load and the ad.
    home->beginAppearanceTransition(true, false);
    home->endAppearanceTransition();

    EXPECT_EQ(home->adView(), ad);
    EXPECT_TRUE(main->view()->isHidden());
    EXPECT_EQ(ad->started, 1);
    // Seen over the hidden interface, not inside it.
    EXPECT_EQ(ad->view_->superview(), main->view()->superview());

    // The cases share one ad and the stop count never goes back, so the one case that closes the
    // ad has to come last. Commands lacking their id are still known: they raise an alert and
    // leave the ad up. The last case shows that the marker may stand in the middle of the text.
    struct Case {
        const char* link;
        bool known;
        const char* alert;  // nullptr: none
        bool closes;
    } cases[] = {
        {"#jifen#", true, nullptr, false},       {"#renwu#", true, nullptr, false},
        {"#gonggao#", true, "无效的公告ID", false}, {"#roomid#", true, "无效的房间ID", false},
        {"mailto:x", false, nullptr, false},     {"see #roomid#1", true, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ui::test::clearAlerts();
        EXPECT_EQ(home->jumpToURL(c.link, "广告"), c.known);
        ui::test::runUntilIdle();
        if (c.alert) {
            ASSERT_TRUE(ui::test::lastAlert());
            EXPECT_EQ(ui::test::lastAlert()->message, c.alert);
        } else {
            EXPECT_TRUE(ui::test::shownAlerts().empty());
        }
        EXPECT_EQ(ad->stopped > 0, c.closes);
    }
    // Half way through the closing, the main view is already visible and the ad is fading above
    // it. After 550 milliseconds in all, the page has let go of the ad and its view is detached.
    ui::test::advance(250);
    EXPECT_FALSE(main->view()->isHidden());
    EXPECT_LT(ad->view_->presentationAlpha(), 1);
    ui::test::advance(300);
    EXPECT_FALSE(home->adView());
    EXPECT_FALSE(ad->view_->superview());

    // Order matters: a link that begins with http wins over a later room marker; the ad's
    // own jump goes through the same table, and with no ad left nothing breaks.
    EXPECT_TRUE(home->jumpToURL("http://x/#roomid#", ""));
    jump("#yonghuzhongxin#");
    finish();
    // The late callbacks must neither stop the ad a second time nor ask for a new one, so both
    // counts stay at 1.
    EXPECT_EQ(ad->stopped, 1);
    EXPECT_EQ(asked, 1);
}

}  // namespace
