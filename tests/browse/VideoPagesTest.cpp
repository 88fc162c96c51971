// The videos page and its two grids against the stand-in's paged video lists (50 each).
#include "app/store/KXDBManager.h"
#include "app/ui/KXStateView.h"
#include "browse/KXRoomCell.h"
#include "browse/KXVideoController.h"
#include "platform/ui/Button.h"
#include "platform/ui/RefreshControl.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

// The last part of the path holds the page size, 40, and then the page number. The same path is
// the key under which the reply is stored.
const std::string kNew1 = "api/static/video.news/40-1.json";
const std::string kNew2 = "api/static/video.news/40-2.json";
const std::string kHot1 = "api/static/video.hots/40-1-7.json";

class VideoPagesTest : public BrowseTest {
protected:
    static bool inFront(const std::shared_ptr<ui::View>& view) {
        auto parent = view ? view->superview() : nullptr;
        return parent && parent->subviews().back() == view;
    }
    // Runs the loop after the jump so that a tile coming into view can start its prefetch before
    // this returns.
    static void scrollTo(KXRoomGridController& grid, int item) {
        grid.mainCollectionView()->scrollToItem(ui::IndexPath::forItem(item, 0), ui::ScrollPosition::Bottom, false);
        ui::test::runUntilIdle();
    }
    // The cover over a grid, or null when there is none. It is looked up on the grid's container
    // view, not on the collection view.
    static std::shared_ptr<KXStateView> cover(KXRoomGridController& grid) {
        return KXState::stateViewOf(*grid.containerView());
    }
};

// Checks the first load of both grids, then the tab switch, then paging on the newest one. A
// switch only reorders the views: the rows stay and no list is requested again.
TEST_F(VideoPagesTest, BothGridsLoadTheirListsAndTheTabsBringThemToTheFront) {
    auto page = show(std::make_shared<KXVideoController>());
    auto newest = page->newwVC();
    auto hottest = page->hotVC();
    ASSERT_TRUE(waitForQuiet());
    // Both lists load when the page is shown, including the one behind.
    EXPECT_EQ(api().requestCount(kNew1), 1u);
    EXPECT_EQ(api().requestCount(kHot1), 1u);
    EXPECT_EQ(newest->dataArr().size(), 40u);
    EXPECT_EQ(hottest->dataArr().size(), 40u);
    EXPECT_EQ(hottest->dataArr()[0]->title, "最热 精彩集锦 1");
    EXPECT_TRUE(inFront(newest->view()));
    EXPECT_FALSE(cover(*newest));
    auto tile =
        std::dynamic_pointer_cast<KXRoomCell>(newest->mainCollectionView()->cellForItem(ui::IndexPath::forItem(0, 0)));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->itemView()->roomTitleLabel()->text(), "最新 精彩集锦 1");
    ASSERT_TRUE(ui::test::tap(tile));
    EXPECT_TRUE(opened.empty());  // a video tile opens nothing

    auto tabs = page->tabBar()->buttons();
    ui::test::tap(tabs[1]);
    ui::test::advance(300);
    EXPECT_TRUE(inFront(hottest->view()));
    ui::test::tap(tabs[0]);
    ui::test::advance(300);
    EXPECT_TRUE(inFront(newest->view()));
    // The count of requests together with the rows shows that coming back to a tab does not reload
    // it.
    EXPECT_EQ(newest->dataArr().size(), 40u);  // each keeps what it held
    EXPECT_EQ(api().requestCount(kNew1), 1u);

    // 50 videos: the tile at index 35 asks for page 2, and then nothing more.
    scrollTo(*newest, 35);
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(newest->dataArr().size(), 50u);
    EXPECT_TRUE(newest->isAllLoad());
    // The last tile lies past the prefetch point too, but with 50 of 50 loaded it must not ask for
    // page 3.
    scrollTo(*newest, 49);
    settle();
    EXPECT_EQ(api().requestCount(kNew2), 1u);
    EXPECT_EQ(api().requestCount("api/static/video.news/40-3.json"), 0u);
}

// The first load takes a stored reply if there is one and sends no request; a pull goes to the
// server and replaces both the rows and the stored reply.
TEST_F(VideoPagesTest, AStoredFirstPageAnswersAtOnceAndAPullAsksTheServer) {
    Json::Value stored;
    stored["code"] = 0;
    stored["data"]["cnt"] = 3;
    // Three videos against a count of 3, so the stored page is already the whole list.
    stored["data"]["videos"] = rooms(3, "stored");
    // Has to be stored before the page is made, since the grid looks for it on its first load.
    ASSERT_TRUE(KXDBManager::sharedKXDBManager().putCache(kNew1, stored));
    auto page = show(std::make_shared<KXVideoController>());
    auto newest = page->newwVC();
    // Read with no waiting in between: the stored rows are there as soon as the page is shown.
    EXPECT_EQ(newest->dataArr().size(), 3u);
    EXPECT_TRUE(newest->isAllLoad());  // 3 of 3: no page 2
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(api().requestCount(kNew1), 0u);
    ui::test::pullDown(newest->mainCollectionView().get());
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(api().requestCount(kNew1), 1u);
    EXPECT_EQ(newest->dataArr().size(), 40u);
    // The stored reply now has the server's count of 50 instead of 3, so the next first load would
    // start from the newer list.
    EXPECT_EQ((*KXDBManager::sharedKXDBManager().getCache(kNew1))["data"]["cnt"].asInt(), 50);
}

// Gives the two grids different failures at once. The 503 leaves a cover that can be tapped to try
// again; an answer with an error code leaves no cover.
TEST_F(VideoPagesTest, AFailedFirstLoadLeavesARetryAndAnErrorNoCover) {
    api().setRawReply(kNew1, standin::Reply::text("down", 503));
    api().setError(kHot1, 4, "维护中");
    auto page = show(std::make_shared<KXVideoController>());
    auto newest = page->newwVC();
    auto hottest = page->hotVC();
    ASSERT_TRUE(waitForQuiet());
    ASSERT_TRUE(cover(*newest));
    EXPECT_EQ(cover(*newest)->state(), KXStateView::kNetworkError);  // not a loading cover that stays
    EXPECT_FALSE(cover(*hottest));
    // Restores the normal answer first, because the tap on the cover sends the request again.
    api().clearReply(kNew1);
    ASSERT_TRUE(ui::test::tap(cover(*newest)));
    ASSERT_TRUE(waitForQuiet());
    // A successful retry has to take the cover away, or it would hide the 40 tiles beneath it.
    EXPECT_FALSE(cover(*newest));
    EXPECT_EQ(newest->dataArr().size(), 40u);
}

}  // namespace
