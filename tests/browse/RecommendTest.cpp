// The room page's strip of recommended rooms (a real room page against the stand-in's room
// information and paged game lists) and the two paged grids of its two-tab variant.
#include "Network/Barrage/BarrageTool.h"
#include "browse/KXRecmdRoomView.h"
#include "browse/KXRecmdVideoView.h"
#include "browse/KXRoomCell.h"
#include "browse/KXRoomRecommendView.h"
#include "chat/KXChatEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "room/KXCdnTool.h"
#include "room/KXLoadingManager.h"
#include "room/KXPlayController.h"
#include "room/KXRoomHooks.h"
#include "room/KXRoomInfoView.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

// Builds the key under which a reply is set and its requests are counted. gamePath("1", 10, 3)
// gives "api/static/game.lives/1/10-3.json". The game goes in as it is, without escaping, so this
// fits plain ids only.
std::string gamePath(const std::string& game, int size, int page) {
    return "api/static/game.lives/" + game + "/" + std::to_string(size) + "-" + std::to_string(page) + ".json";
}

// Fixture for tests that run a real room page or one of its recommendation views alone. The chat
// client, the hooks and the two managers are process-wide, so whatever SetUp or a page puts there
// has to be undone in TearDown.
class RecommendTest : public BrowseTest {
protected:
    // The hook has to be in place before open(), because the page calls it while its views are
    // built.
    void SetUp() override {
        BrowseTest::SetUp();
        chat_ = std::make_shared<BarrageTool>();
        KXChatEnvironment::setChatClient(chat_);
        // The shell's wiring.
        KXRoomHooks::shared().showRecommendations = [](KXPlayController& page) { KXRoomRecommendView::showIn(page); };
    }
    // The order matters: the page leaves its room and is released first, then settle() lets
    // pending work finish while the chat client and hooks still exist. Only after that are the
    // shared objects reset, with the base fixture last. A test that opened no page, or already
    // left it, skips the first step.
    void TearDown() override {
        if (page_ && !page_->hasLeft()) page_->leaveRoom();
        page_.reset();
        settle();
        chat_->closeSocket();
        chat_->stopTimer();
        KXRoomHooks::shared().reset();
        KXChatEnvironment::reset();
        KXLoadingManager::sharedKXLoadingManager().removeAll();
        KXCdnTool::sharedKXCdnTool().reset();
        BrowseTest::TearDown();
    }
    // Calling view() is what makes the page build its views, and strip() searches those. The room
    // information is still outstanding when this returns.
    void open(const std::string& id) {
        KXRoomConfig config;
        config.ID = id;
        page_ = KXPlayController::initWithPlayItem(config);
        page_->view();
    }
    // Looks by type among the direct subviews only, and gives null when the page has no strip.
    std::shared_ptr<KXRoomRecommendView> strip() const {
        for (const auto& sub : page_->view()->subviews()) {
            if (auto s = std::dynamic_pointer_cast<KXRoomRecommendView>(sub)) return s;
        }
        return nullptr;
    }
    // A grid view on screen (in a page of its own), so that its tiles are displayed.
    template <class V>
    std::shared_ptr<V> onScreen(std::shared_ptr<V> grid) {
        auto host = show(std::make_shared<ui::ViewController>());
        host->view()->addSubview(grid);
        ui::test::runUntilIdle();
        return grid;
    }
    // Brings the tile nine before the end (the prefetch tile), then the last, into view.
    static void scrollToEnd(ui::CollectionView& grid) {
        const int n = grid.numberOfItems(0);
        // The cast keeps the subtraction signed. A list shorter than the prefetch distance gives a
        // negative first item, which is skipped, and an empty one skips both.
        for (int item : {n - int(KXRecmdGridView::kPrefetchDistance), n - 1}) {
            if (item < 0) continue;
            grid.scrollToItem(ui::IndexPath::forItem(item, 0), ui::ScrollPosition::Bottom, false);
            ui::test::runUntilIdle();
        }
    }
    static std::vector<std::string> ids(const std::vector<KXRoomItemPtr>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r->ID);
        return out;
    }
    static ui::FlowLayout grid() {
        ui::FlowLayout layout;
        layout.itemSize = {250, 200};  // a few tiles on screen: the prefetch waits for a scroll
        return layout;
    }

    // Kept here as well as in the environment, so that TearDown can still close the socket and
    // stop the timer.
    std::shared_ptr<BarrageTool> chat_;
    // Null until open() is called.
    std::shared_ptr<KXPlayController> page_;
};

TEST_F(RecommendTest, StripShowsTheRoomsGameAndAChosenRoomSwitchesThePageInPlace) {
    open("10001");
    auto view = strip();
    ASSERT_TRUE(view);  // with the page's views, before the room's information
    auto& screen = ui::Screen::main();
    // The strip fills what is left below the information view, at 0.66 of the long side.
    const double top = page_->infoView()->frame().maxY();
    EXPECT_EQ(view->frame(), (ui::Rect{0, top, 0.66 * screen.longSide(), screen.shortSide() - top}));
    ASSERT_TRUE(waitForRequests(gamePath("1", 10, 1), 1));  // game 1: 35 live rooms
    EXPECT_EQ(view->gameId(), "1");
    ASSERT_EQ(view->dataArr().size(), 10u);
    // 35 rooms in batches of 10 give three full batches; the remaining five rooms do not count as
    // one.
    EXPECT_EQ(view->maxCount(), 3);
    EXPECT_EQ(view->mainCollectionView()->numberOfItems(0), 10);

    // Records the bound of each draw and returns the highest value below it. With three batches
    // the draw is 2, and since draws count from 0 while pages count from 1, page 3 is requested.
    std::vector<int64_t> drawnAmong;
    view->randomBelow = [&drawnAmong](int64_t n) {
        drawnAmong.push_back(n);
        return n - 1;
    };
    ASSERT_TRUE(ui::test::tap(view->refreshButton()));
    ASSERT_TRUE(waitForRequests(gamePath("1", 10, 3), 1));
    EXPECT_EQ(drawnAmong, (std::vector<int64_t>{3}));
    // Page 3 starts after 2 * 10 rooms, so its first room is the 21st.
    EXPECT_EQ(view->dataArr().front()->ID, "10021");

    // The open room: told so, nothing reloads.
    view->refreshData(nullptr);
    // Without a button the refresh makes no draw and goes back to page 1. This is the second
    // request for it, after the one made on opening.
    ASSERT_TRUE(waitForRequests(gamePath("1", 10, 1), 2));
    // Clears earlier alerts so that the one found below can only come from the tap.
    ui::test::clearAlerts();
    ASSERT_TRUE(ui::test::tap(view->mainCollectionView()->cellForItem(ui::IndexPath::forItem(0, 0))));
    ui::test::runUntilIdle();
    ASSERT_TRUE(ui::test::lastAlert());
    EXPECT_EQ(ui::test::lastAlert()->message, "您已在该直播间");
    EXPECT_EQ(page_->roomConfig()->ID, "10001");

    // Another room: the page switches in place and the strip shows that room's game from page 1.
    ASSERT_TRUE(ui::test::tap(view->mainCollectionView()->cellForItem(ui::IndexPath::forItem(1, 0))));
    // The configuration changes within the tap itself, while the room information follows with its
    // reply and has to be waited for.
    EXPECT_EQ(page_->roomConfig()->ID, "10002");
    ASSERT_TRUE(waitFor([&] { return page_->roomInfo() && page_->roomInfo()->ID == "10002"; }));
    ASSERT_TRUE(waitForRequests(gamePath("2", 10, 1), 1));
    EXPECT_EQ(strip(), view);  // the same strip
    EXPECT_EQ(view->gameId(), "2");
    EXPECT_EQ(view->dataArr().size(), 10u);
    EXPECT_EQ(view->maxCount(), 1);  // 12 rooms: one full batch, so another batch is page 1 again
    // Drops the draw recorded for the first game, so that an empty list means no draw was made for
    // this one.
    drawnAmong.clear();
    ASSERT_TRUE(ui::test::tap(view->refreshButton()));
    ASSERT_TRUE(waitForRequests(gamePath("2", 10, 1), 2));
    EXPECT_TRUE(drawnAmong.empty());
}

TEST_F(RecommendTest, TheLastBatchAskedForWinsAndIdsAreEscapedAsPathSegments) {
    auto view = KXRoomRecommendView::initWithFrame({0, 0, 600, 400});
    // One value per batch: draw 1 asks for page 2, draw 2 for page 3. The list holds exactly as
    // many values as the test makes draws.
    std::vector<int64_t> draws = {1, 2};
    view->randomBelow = [&draws](int64_t) {
        int64_t d = draws.front();
        draws.erase(draws.begin());
        return d;
    };
    view->setGameId("1");
    ASSERT_TRUE(waitForQuiet());
    // Holds back page 2 so that its reply comes in after that of page 3, although it was asked for
    // first.
    api().setDelay(gamePath("1", 10, 2), 300);
    view->refreshData(view->refreshButton().get());  // page 2, late
    view->refreshData(view->refreshButton().get());  // page 3, at once
    ASSERT_TRUE(waitForQuiet());
    // Page 2 really was requested, so it is its reply that was dropped.
    EXPECT_EQ(api().requestCount(gamePath("1", 10, 2)), 1u);
    EXPECT_EQ(view->dataArr().front()->ID, "10021");  // page 3's, not the late page 2

    // A failing batch leaves the one on show.
    api().setError(gamePath("1", 10, 1), 2, "维护中");
    view->refreshData(nullptr);
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(view->dataArr().front()->ID, "10021");

    // A game id from a reply goes into the path as one segment.
    view->setGameId("a/../b");
    ASSERT_TRUE(waitForQuiet());
    // The raw uri is checked because gamePath() does not escape. Unescaped, "a/../b" would be
    // three segments, and resolving the dots would turn the path into that of game "b".
    const auto uri = api().requests().back().uri;
    EXPECT_NE(uri.find("/api/static/game.lives/a%2F..%2Fb/10-1.json"), std::string::npos) << uri;
}

TEST_F(RecommendTest, RecommendedRoomsPageBy28UntilTheTotalAndRestartWithTheirInput) {
    for (int p = 1; p <= 3; ++p) {
        // Each page reports the total of 60. Page 3 starts at (3 - 1) * 28 + 1 = 57 and carries
        // the last four rooms, g57 to g60.
        api().setData(gamePath("7", 28, p), page(60, rooms(p == 3 ? 4 : 28, "g", (p - 1) * 28 + 1)));
    }
    // The grid must be displayed, since load-more is triggered by tiles coming into view.
    auto view = onScreen(KXRecmdRoomView::initWithFrame({0, 0, 600, 300}, grid()));
    KXRoomItemPtr chosen;
    view->recommendRoomItemSelected([&chosen](const KXRoomItemPtr& room) { chosen = room; });
    view->setGameId("7");
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(view->dataArr().size(), 28u);
    EXPECT_FALSE(view->isAllLoad());  // page 1 alone never decides
    // Each round scrolls once and gains one page: 28 + 28 = 56, then 4 more reach the total.
    for (size_t expected : {56u, 60u}) {
        scrollToEnd(*view);
        ASSERT_TRUE(waitForQuiet());
        EXPECT_EQ(view->dataArr().size(), expected);
    }
    EXPECT_TRUE(view->isAllLoad());
    scrollToEnd(*view);
    settle();
    EXPECT_EQ(api().requestCount(gamePath("7", 28, 4)), 0u);
    ASSERT_TRUE(ui::test::tap(view->visibleCells().back()));
    ASSERT_TRUE(chosen);

    // The same input again: page 1 again, and the next load-more asks for page 2.
    view->setGameId("7");
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(api().requestCount(gamePath("7", 28, 1)), 2u);
    EXPECT_EQ(view->dataArr().size(), 28u);
    // Holds the page to ask for next, not the one last loaded. Left at its old value after the
    // restart, it would skip rooms.
    EXPECT_EQ(view->pageNum(), 2);
    scrollToEnd(*view);
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(api().requestCount(gamePath("7", 28, 2)), 2u);
}

TEST_F(RecommendTest, AnchorVideosPageBy20AndTheirTilesShowThePlayCount) {
    const auto path = [](int p) { return "api/static/video.anchor_hots/20002-20-" + std::to_string(p) + ".json"; };
    auto view = onScreen(KXRecmdVideoView::initWithFrame({0, 0, 600, 300}, grid()));
    KXVideoInfoPtr chosen;
    view->recommendVideoItemSelected([&chosen](const KXVideoInfoPtr& v) { chosen = v; });
    view->setAnchorUid("20002");  // the stand-in's anchor has 45
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(view->dataArr().size(), 20u);
    // 45 videos in pages of 20 leave five for page 3, so page 4 must not be requested.
    for (size_t expected : {40u, 45u}) {
        scrollToEnd(*view);
        ASSERT_TRUE(waitForQuiet());
        EXPECT_EQ(view->dataArr().size(), expected);
    }
    scrollToEnd(*view);
    settle();
    EXPECT_EQ(api().requestCount(path(4)), 0u);
    // Item 44 is the last of the 45 and is on screen after the scroll above. The video grid uses
    // the same cell type as the room grids.
    auto cell = std::dynamic_pointer_cast<KXRoomCell>(view->cellForItem(ui::IndexPath::forItem(44, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->itemView()->roomTitleLabel()->text(), "主播 精彩集锦 45");
    EXPECT_EQ(cell->itemView()->audienceNumLabel()->text(), "1765");  // as it comes, not formatted
    ASSERT_TRUE(ui::test::tap(cell));
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(chosen->flashvars);
    EXPECT_EQ(chosen->flashvars->VideoID, "v45");
}

TEST_F(RecommendTest, TwoTabVariantBringsTheChosenTabsViewToTheFront) {
    auto view = KXRoomRecommendView::initWithFrame({0, 0, 600, 400});
    // Plain views are enough here, as only their order is tested. Both have the same frame, 44 +
    // 356 = 400 down to the bottom, so the one in front hides the other.
    auto live = ui::View::create({0, 44, 600, 356});
    auto videos = ui::View::create({0, 44, 600, 356});
    view->addSubview(live);
    view->addSubview(videos);
    view->liveView = live;
    view->videoView = videos;
    // Builds the tab buttons, tagged 2001 for the live view and 2002 for the videos, and selects
    // the first.
    view->addTopBar();
    auto first = view->lastBtn;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tag(), 2001);
    EXPECT_TRUE(first->isSelected());
    auto second = std::dynamic_pointer_cast<ui::Button>(view->viewWithTag(2002));
    ASSERT_TRUE(second);
    view->selectedOne(*second);
    // The last subview is drawn on top, so being at the back of the list means being in front on
    // screen.
    EXPECT_EQ(view->subviews().back(), videos);
    EXPECT_EQ(view->lastBtn, second);
    EXPECT_FALSE(first->isSelected());
    view->selectedOne(*first);
    EXPECT_EQ(view->subviews().back(), live);
}

}  // namespace
