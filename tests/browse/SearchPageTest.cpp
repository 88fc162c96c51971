// The search page, its keyword history and its result lists against the stand-in's search
// (live rooms, anchors and videos matching the keyword, marked, page by page).
#include <algorithm>

#include "app/store/KXSearchHistoryTool.h"
#include "app/ui/KXStateView.h"
#include "browse/KXSearchAnthorCell.h"
#include "browse/KXSearchAnthorController.h"
#include "browse/KXSearchController.h"
#include "browse/KXSearchHistoryCell.h"
#include "browse/KXSearchLiveCell.h"
#include "browse/KXSearchLiveController.h"
#include "browse/KXSearchVideoController.h"
#include "browse/KXSearchingController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControl.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

// One path serves all three kinds of search; the query field "t" tells them apart.
const std::string kSearch = "api/touch/search";

// Adds to the browse fixture a record of the keywords announced by the begin-search notification,
// so a test can tell whether a search was started apart from what was requested.
class SearchPageTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        // The handler captures the fixture, which is also the key it is removed by in TearDown.
        // Without that removal a later post would call into a destroyed fixture.
        base::NotificationCenter::defaultCenter().addObserver(
            KXBaseSearchController::kBeginSearch,
            [this](const base::Notification& n) {
                // The pointer form of any_cast gives null for another type, so an unexpected
                // object is recorded as "?" rather than throwing.
                auto* object = std::any_cast<Json::Value>(&n.object);
                posted.push_back(object ? (*object)["keyword"].asString() : "?");
            },
            this);
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        BrowseTest::TearDown();
    }
    // The last subview is drawn on top, so being last means being in front. A null view or one
    // without a parent is not in front.
    static bool inFront(const std::shared_ptr<ui::View>& view) {
        auto parent = view ? view->superview() : nullptr;
        return parent && parent->subviews().back() == view;
    }
    // Whether a lies above b among their parent's subviews.
    static bool above(const std::shared_ptr<ui::View>& a, const std::shared_ptr<ui::View>& b) {
        auto parent = a ? a->superview() : nullptr;
        if (!parent || parent != b->superview()) return false;
        const auto& subs = parent->subviews();
        // Later in the list means higher on screen. Both iterators come from the same parent's
        // list, which the check before this guarantees, so comparing them is valid.
        return std::find(subs.begin(), subs.end(), a) > std::find(subs.begin(), subs.end(), b);
    }
    // Requests of one kind ("live", "anchor", "video").
    std::vector<standin::Request> searches(const std::string& kind) {
        std::vector<standin::Request> out;
        for (auto& r : api().requests(kSearch)) {
            if (r.query["t"] == kind) out.push_back(r);
        }
        return out;
    }
    // Scrolls without animation and then runs the loop until idle, so the tiles have been shown,
    // and any prefetch they start has been asked for, when this returns.
    static void scrollTo(KXBaseSearchController& list, int item) {
        list.mainCollectionView()->scrollToItem(ui::IndexPath::forItem(item, 0), ui::ScrollPosition::Bottom, false);
        ui::test::runUntilIdle();
    }
    static std::string tabTitle(KXSearchController& page, int i) {
        return page.tabbar()->buttons()[i]->titleForState(ui::StateNormal);
    }
    static std::vector<std::string> rows(KXSearchingController& history) { return history.dataArr(); }

    // One entry per notification, oldest first.
    std::vector<std::string> posted;
};

// Follows one page from its empty start through a refused empty search, a real one, paging, the
// tab switch and a search without matches. The steps build on each other: later counts and titles
// depend on what the earlier ones loaded.
TEST_F(SearchPageTest, ASearchSavesTheKeywordAndFillsBothListsAndTheirTabs) {
    auto page = show(KXSearchController::create());
    auto history = page->searchingController();
    ASSERT_TRUE(history);
    EXPECT_TRUE(above(page->searchingView(), page->resultView()));
    EXPECT_EQ(page->tabbar()->lastSelectedBtn(), page->tabbar()->buttons()[0]);
    EXPECT_TRUE(inFront(page->resultList(0)->view()));
    EXPECT_FALSE(history->noneView()->isHidden());  // no keywords yet
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(page->resultList(i)->noneView()->isHidden());
    auto noneText = std::dynamic_pointer_cast<ui::Label>(page->resultList(0)->noneView()->viewWithIdentifier("noneText"));
    ASSERT_TRUE(noneText);
    EXPECT_EQ(noneText->text(), KXBaseSearchController::kNoDataText);

    page->searchTF()->setText("");
    // An empty field is turned down with a message before anything is announced, so the history
    // stays on top and no keyword is posted.
    page->searchFromBtn();
    ui::test::runUntilIdle();
    auto overlays = ui::ProgressHUD::overlaysFor(page->view().get());
    ASSERT_FALSE(overlays.empty());
    EXPECT_EQ(overlays.back()->text(), "请输入关键字");
    EXPECT_TRUE(above(page->searchingView(), page->resultView()));
    EXPECT_TRUE(posted.empty());

    // The post, the switch to the results, the event and the history entry all happen inside this
    // call; they are checked before the loop runs again.
    page->searchWithText("英雄");
    EXPECT_EQ(posted, (std::vector<std::string>{"英雄"}));
    EXPECT_TRUE(inFront(page->resultView()));
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"user_search_keywords", "英雄"}));
    EXPECT_EQ(rows(*history), (std::vector<std::string>{"英雄"}));
    // One request for the live list and one for the anchors, both already queued although only the
    // first tab is in front.
    EXPECT_EQ(KXNetWorkManager::defaultManager().pendingCount(KXNetWorkManager::kMainClient), 2u);  // both at the post
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(searches("live").size(), 1u);
    EXPECT_EQ(searches("anchor").size(), 1u);
    auto live = page->resultList(0), anchors = page->resultList(1);
    // The list holds one page of 60, while the total of 70 comes from the server's count. The tab
    // title shows the total, not the rows loaded so far.
    EXPECT_EQ(live->dataArr().size(), 60u);
    EXPECT_EQ(live->totalCount(), 70);
    EXPECT_EQ(anchors->dataArr().size(), 5u);
    EXPECT_EQ(tabTitle(*page, 0), "直播(70)");
    EXPECT_EQ(tabTitle(*page, 1), "主播(5)");
    EXPECT_TRUE(live->noneView()->isHidden());
    auto q = searches("live")[0];
    EXPECT_EQ(q.query["q"], "英雄");
    EXPECT_EQ(q.query["page"], "1");
    EXPECT_EQ(q.query["nums"], "60");

    // The tiles: the marked name and title, the viewer figure; ids in "<kind>-<room>" form open the room.
    auto cell = std::dynamic_pointer_cast<KXSearchLiveCell>(
        live->mainCollectionView()->cellForItem(ui::IndexPath::forItem(0, 0)));
    ASSERT_TRUE(cell);
    // The tags are gone from the tile's text, and the leading space is the one the attributed
    // title adds.
    EXPECT_EQ(cell->itemView()->roomTitleLabel()->attributedText()->string(), " 英雄联盟 排位上分 1");
    EXPECT_EQ(cell->itemView()->audienceNumLabel()->text(), "50");
    ASSERT_TRUE(ui::test::tap(cell));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, "10001");
    EXPECT_EQ(events.back().second, "搜索-直播间");

    // The next page when item 55 shows (60 on screen), once; the tab keeps the first count.
    scrollTo(*live, 55);
    // A second tile past the prefetch point must not ask for page 2 again, which the request count
    // below would show.
    scrollTo(*live, 56);
    ASSERT_TRUE(waitForQuiet());
    ASSERT_EQ(searches("live").size(), 2u);
    EXPECT_EQ(searches("live")[1].query["page"], "2");
    EXPECT_EQ(live->dataArr().size(), 70u);
    // This is the page to ask for next: two pages have arrived, so it stands at 3.
    EXPECT_EQ(live->pageCount(), 3);
    EXPECT_EQ(tabTitle(*page, 0), "直播(70)");

    // The anchors' tab; a tap on an anchor opens its room.
    page->tabbar()->btnClicked(*page->tabbar()->buttons()[1]);
    ui::test::advance(300);
    EXPECT_TRUE(inFront(anchors->view()));
    auto anchor = std::dynamic_pointer_cast<KXSearchAnthorCell>(
        anchors->mainCollectionView()->cellForItem(ui::IndexPath::forItem(1, 0)));
    ASSERT_TRUE(anchor);
    // This anchor is resting, and a tap opens the room all the same.
    EXPECT_EQ(anchor->stateLabel()->text(), "休息中");
    ASSERT_TRUE(ui::test::tap(anchor));
    EXPECT_EQ(opened.back().roomId, "10002");
    EXPECT_EQ(events.back().second, "搜索主播");

    // Beginning to edit empties the field and brings the history back; a keyword without matches
    // empties the lists (the tab selection stays).
    page->searchTF()->setText("英雄");
    // Taking the focus is what clears the field and raises the history; the keyword set just
    // before is there to show that it goes.
    EXPECT_TRUE(page->searchTF()->becomeFirstResponder());
    EXPECT_EQ(page->searchTF()->text(), "");
    EXPECT_TRUE(above(page->searchingView(), page->resultView()));
    page->searchTF()->insertText("无此主播");
    page->searchTF()->pressReturn();
    ASSERT_TRUE(waitForQuiet());
    // The reply without matches replaces the 70 rows of the earlier search rather than leaving
    // them in place.
    EXPECT_TRUE(live->dataArr().empty());
    EXPECT_FALSE(live->noneView()->isHidden());
    EXPECT_EQ(tabTitle(*page, 0), "直播(0)");
    EXPECT_EQ(tabTitle(*page, 1), "主播(0)");
    EXPECT_TRUE(inFront(anchors->view()));
}

// Thirteen searches against a limit of ten. After k1 to k11 the list runs from k11 down to k2, k1
// having dropped out. Searching k5 again moves it to the front without growing the list, and the
// three spaces then push out k2.
TEST_F(SearchPageTest, KeywordHistoryKeepsTenNewestWithoutRepeatsAcrossARestart) {
    auto page = show(KXSearchController::create());
    auto history = page->searchingController();
    for (int i = 1; i <= 11; ++i) page->searchWithText("k" + std::to_string(i));
    page->searchWithText("k5");
    // Only the empty text is refused; nothing trims the keyword before it is stored.
    page->searchWithText("   ");  // spaces are a keyword
    ASSERT_TRUE(waitForQuiet());
    std::vector<std::string> expected = {"   ", "k5", "k11", "k10", "k9", "k8", "k7", "k6", "k4", "k3"};
    EXPECT_EQ(rows(*history), expected);
    EXPECT_EQ(history->mainTableview()->numberOfRows(0), 10);
    EXPECT_TRUE(history->noneView()->isHidden());
    // A restart reads the same list from the file.
    EXPECT_EQ(KXSearchHistoryTool(KXSearchHistoryTool::defaultPath()).historys(), expected);

    // A row searches its keyword again; its button deletes exactly it; the footer clears all.
    page->view()->bringSubviewToFront(page->searchingView());
    // Row 2 is k11. Tapping it moves it to the front, so the list then begins k11, "   ", k5, and
    // row 1 is the entry of spaces.
    auto row = history->mainTableview()->cellForRow(ui::IndexPath::forRow(2, 0));
    ASSERT_TRUE(ui::test::tap(row));
    EXPECT_EQ(posted.back(), "k11");
    EXPECT_EQ(rows(*history)[0], "k11");
    page->view()->bringSubviewToFront(page->searchingView());
    auto cell = std::dynamic_pointer_cast<KXSearchHistoryCell>(
        history->mainTableview()->cellForRow(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(cell);
    // Deletes the entry of spaces: nine remain, and k5 moves up into row 1.
    ASSERT_TRUE(ui::test::tap(cell->deleteBtn()));
    EXPECT_EQ(KXSearchHistoryTool::sharedKXSearchHistoryTool().historys().size(), 9u);
    EXPECT_EQ(rows(*history)[1], "k5");
    history->clearAll();
    // Read through a fresh tool again, so the clearing is checked in the file and not just on the
    // page.
    EXPECT_TRUE(KXSearchHistoryTool(KXSearchHistoryTool::defaultPath()).historys().empty());
    EXPECT_FALSE(history->noneView()->isHidden());
}

// Starts a second search while the first is unanswered. The list must end with the second one's
// row and total, whichever reply arrives last.
TEST_F(SearchPageTest, AReplyForAnEarlierKeywordArrivingLateIsDropped) {
    // Replies for "old" come late; "new" answers at once.
    api().setHandler(kSearch, [](const standin::Request& r) {
        Json::Value body;
        body["code"] = 0;
        body["cnt"] = r.query.at("q") == "old" ? 3 : 1;
        body["data"] = Json::Value(Json::arrayValue);
        Json::Value item;
        // "old-room" and "new-room" both shorten to the id "room", so the nickname is what tells
        // the two replies apart.
        item["id"] = r.query.at("q") + "-room";
        item["nickname"] = r.query.at("q");
        body["data"].append(item);
        auto reply = standin::Reply::json(body);
        reply.delayMs = r.query.at("q") == "old" ? 400 : 0;
        return reply;
    });
    auto list = show(std::make_shared<KXSearchLiveController>());
    auto tabs = std::make_shared<std::vector<int64_t>>();
    // Notes each total the list reports to its delegate, in order.
    struct Recorder : KXBaseSearchDelegate {
        std::shared_ptr<std::vector<int64_t>> counts;
        void searchControllerDataCount(KXBaseSearchController&, int64_t count) override { counts->push_back(count); }
    };
    auto recorder = std::make_shared<Recorder>();
    recorder->counts = tabs;
    list->delegate = recorder;
    list->loadDataWithKeyword(std::string("old"));
    // The first request must have reached the server before the second search starts; otherwise no
    // late reply would be in play.
    ASSERT_TRUE(waitFor([&] { return api().requestCount(kSearch) == 1; }));
    list->loadDataWithKeyword(std::string("new"));
    // Waits past the 400 ms delay, so the old reply has come in by the time the list is examined.
    ASSERT_TRUE(waitForQuiet());
    ASSERT_EQ(api().requestCount(kSearch), 2u);
    ASSERT_EQ(list->dataArr().size(), 1u);
    EXPECT_EQ(list->dataArr()[0]->ID(), "room");
    EXPECT_EQ(list->dataArr()[0]->nickname(), "new");
    EXPECT_EQ(list->totalCount(), 1);
    // The old reply's count of 3 is not reported either, so a tab title fed by this delegate would
    // not flicker to it.
    EXPECT_EQ(*tabs, (std::vector<int64_t>{1}));
}

// A failed transport on the first page puts a cover over the grid. Tapping the cover repeats the
// search with the keyword the list has kept; no caller passes it in again.
TEST_F(SearchPageTest, AFailedFirstPageLeavesARetryOfTheSameSearch) {
    api().setRawReply(kSearch, standin::Reply::text("down", 503));
    auto list = show(std::make_shared<KXSearchAnthorController>());
    list->loadDataWithKeyword(std::string("英雄"));
    ASSERT_TRUE(waitForQuiet());
    auto cover = KXState::stateViewOf(*list->mainCollectionView());
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->state(), KXStateView::kNetworkError);
    // The normal answer has to be back before the tap, since the tap sends the request.
    api().clearReply(kSearch);
    ASSERT_TRUE(ui::test::tap(cover));
    ASSERT_TRUE(waitForQuiet());
    EXPECT_FALSE(KXState::stateViewOf(*list->mainCollectionView()));
    EXPECT_EQ(list->dataArr().size(), 5u);
    EXPECT_EQ(api().lastRequest(kSearch).query["q"], "英雄");
}

// Walks through 45 videos in pages of 20, 20 and 5, with page 2 asked for by scrolling and page 3
// by the footer. Both ways share one loading state, so they cannot ask for the same page twice.
TEST_F(SearchPageTest, VideoResultsPageByTwentyOneAtATimeThroughTheTilesAndTheFooter) {
    auto videos = show(std::make_shared<KXSearchVideoController>());
    // The object has no keyword, which brings up an alert and sends no request.
    base::Notification noKeyword{KXBaseSearchController::kBeginSearch, Json::Value(Json::objectValue), Json::Value()};
    videos->LoadDataWithKeyword(noKeyword);
    ui::test::runUntilIdle();
    ASSERT_TRUE(ui::test::lastAlert());
    EXPECT_EQ(ui::test::lastAlert()->message, "操作失败,请重试");
    // Leaves time for a stray request to show up before counting none.
    settle();
    EXPECT_EQ(api().requestCount(kSearch), 0u);

    // 45 videos; page 2 answers late, so a second ask meanwhile would show.
    api().setHandler(kSearch, [](const standin::Request& r) {
        const int page = std::stoi(r.query.at("page")), nums = std::stoi(r.query.at("nums"));
        Json::Value body;
        body["code"] = 0;
        body["cnt"] = 45;
        body["data"] = Json::Value(Json::arrayValue);
        // The upper bound cuts the last page short: page 3 runs from 40 to 44 and gives five
        // videos.
        for (int i = (page - 1) * nums; i < std::min(45, page * nums); ++i) {
            Json::Value v;
            v["id"] = "v" + std::to_string(i);
            v["title"] = "<em>英雄</em> " + std::to_string(i);
            v["docTag"]["playCnt"] = std::to_string(900 + i);
            body["data"].append(v);
        }
        auto reply = standin::Reply::json(body);
        reply.delayMs = page == 2 ? 300 : 0;
        return reply;
    });
    Json::Value object;
    object["keyword"] = "英雄";
    // Hands the notification straight to the list's handler, so no search page or post is needed.
    videos->LoadDataWithKeyword(base::Notification{KXBaseSearchController::kBeginSearch, object, Json::Value()});
    ASSERT_TRUE(waitFor([&] { return videos->dataArr().size() == 20; }));
    ui::test::runUntilIdle();
    EXPECT_EQ(videos->totalCount(), 45);
    EXPECT_EQ(api().requests(kSearch)[0].query["t"], "video");
    EXPECT_EQ(api().requests(kSearch)[0].query["nums"], "20");
    auto tile = std::dynamic_pointer_cast<KXSearchLiveCell>(
        videos->mainCollectionView()->cellForItem(ui::IndexPath::forItem(0, 0)));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->itemView()->audienceNumLabel()->text(), "900");  // a video shows its plays
    ASSERT_TRUE(ui::test::tap(tile));
    // Video results share the live tile class, but tapping one opens no room.
    EXPECT_TRUE(opened.empty());

    // Item 15 of 20 asks for page 2; the footer pulled meanwhile asks for nothing more.
    scrollTo(*videos, 15);
    // Page 2 is held back by 300 ms, so the load is still under way here and when the footer is
    // pulled.
    EXPECT_TRUE(videos->isLoadingMore());
    videos->footer()->beginRefreshing();
    ASSERT_TRUE(waitForQuiet());
    ASSERT_EQ(api().requestCount(kSearch), 2u);
    EXPECT_EQ(api().lastRequest(kSearch).query["page"], "2");
    EXPECT_EQ(videos->dataArr().size(), 40u);
    // The footer was pulled during a load it did not start, and the end of that load must still
    // stop it.
    EXPECT_FALSE(videos->footer()->isRefreshing());
    // The footer alone asks for page 3; after the total nothing more, and the footer rests.
    videos->footer()->beginRefreshing();
    ASSERT_TRUE(waitForQuiet());
    EXPECT_EQ(api().lastRequest(kSearch).query["page"], "3");
    // 45 rows against a total of 45 marks the list as complete.
    EXPECT_EQ(videos->dataArr().size(), 45u);
    EXPECT_TRUE(videos->isAllLoad());
    // With the list complete, a pull sends nothing, so no reply will come to stop the footer; it
    // has to be stopped at once.
    videos->footer()->beginRefreshing();
    settle();
    EXPECT_EQ(api().requestCount(kSearch), 3u);
    EXPECT_FALSE(videos->footer()->isRefreshing());
}

// The page number may move on only when a page has arrived. If the error moved it, the second pull
// would ask for page 3 and skip 20 results.
TEST_F(SearchPageTest, AnErrorForTheNextPageEndsTheFootersWaitAndTheSamePageIsAskedAgain) {
    api().setHandler(kSearch, [](const standin::Request& r) {
        // The server answers here, but with a non-zero code in the body, unlike the 503 of the
        // failed first page.
        if (r.query.at("page") != "1") return standin::Reply::envelope(5, "稍后再试", Json::Value());
        Json::Value body;
        body["code"] = 0;
        body["cnt"] = 45;
        body["data"] = Json::Value(Json::arrayValue);
        // Empty objects still count as rows, so these fill page 1 without any fields.
        for (int i = 0; i < 20; ++i) body["data"].append(Json::Value(Json::objectValue));
        return standin::Reply::json(body);
    });
    auto videos = show(std::make_shared<KXSearchVideoController>());
    videos->loadDataWithKeyword(std::string("英雄"));
    ASSERT_TRUE(waitForQuiet());
    for (int pull = 1; pull <= 2; ++pull) {
        videos->footer()->beginRefreshing();
        ASSERT_TRUE(waitForQuiet());
        EXPECT_FALSE(videos->footer()->isRefreshing()) << pull;
        EXPECT_EQ(api().lastRequest(kSearch).query["page"], "2") << pull;
    }
    EXPECT_EQ(videos->dataArr().size(), 20u);
}

// Rows alone can't end this list: 60 never reaches the promised 500. The empty second page has to
// end it, or each showing of the prefetch tile would ask again.
TEST_F(SearchPageTest, APageThatComesBackEmptyEndsTheList) {
    // The server promises 500 results but has only 60.
    api().setHandler(kSearch, [](const standin::Request& r) {
        Json::Value body;
        body["code"] = 0;
        body["cnt"] = 500;
        body["data"] = Json::Value(Json::arrayValue);
        // The page test sits in the loop condition, so each page but the first is a successful
        // reply with no rows.
        for (int i = 0; r.query.at("page") == "1" && i < 60; ++i) {
            Json::Value v;
            v["id"] = std::to_string(i);
            body["data"].append(v);
        }
        return standin::Reply::json(body);
    });
    auto list = show(std::make_shared<KXSearchLiveController>());
    list->loadDataWithKeyword(std::string("x"));
    ASSERT_TRUE(waitForQuiet());
    // Item 55 of 60 asks for page 2, which comes back empty.
    scrollTo(*list, 55);
    ASSERT_TRUE(waitForQuiet());
    for (int i = 0; i < 3; ++i) {
        list->mainCollectionView()->reloadData();  // shows the prefetch tile again
        scrollTo(*list, 55);
        settle();
    }
    // Page 1 and the empty page 2; the three further showings added nothing.
    EXPECT_EQ(api().requestCount(kSearch), 2u);
    EXPECT_TRUE(list->isAllLoad());
}

}  // namespace
