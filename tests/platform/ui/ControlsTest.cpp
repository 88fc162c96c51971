/*
 * Drives the scrolling, text and animation controls through their public calls and simulated
 * touches, then checks the frames, callbacks and texts that result. The tests are independent and
 * share the UiTest fixture, whose clock moves when test::advance is called. Delegates, observers
 * and completion blocks write into locals of the test, which the assertions then read. Expected
 * numbers follow from the sizes set at the top of each test, so changing a size means working them
 * out again.
 */
#include "UiTestFixture.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SpringAnimation.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {
// Serves as both data source and delegate. The two lists keep the index paths in callback order,
// duplicates included, so back() is the latest one. The reuse names must match those registered on
// the collection view in the test.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    int count = 10;
    std::vector<IndexPath> displayed, selected;
    int numberOfItems(CollectionView&, int) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& c, const IndexPath& ip) override {
        return c.dequeueReusableCell("KXRoomCell", ip);
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& c, const std::string& kind,
                                                                        const IndexPath& ip) override {
        return c.dequeueReusableSupplementaryView(kind, "HeaderView", ip);
    }
    void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath& ip) override { displayed.push_back(ip); }
    void didSelectItem(CollectionView&, const IndexPath& ip) override { selected.push_back(ip); }
};
}  // namespace

TEST_F(UiTest, FlowLayoutWrapsItemsAndReportsWillDisplay) {
    auto grid = std::make_shared<Grid>();
    FlowLayout l;
    // Items step by 110: 100 wide plus a 10-point gap that is not set here and so comes from the
    // layout's defaults. Starting at 5, the second ends at 215, and a third would end at 325, past
    // the right limit of 320 - 5 = 315. That leaves two per line, and ten items make five lines.
    l.itemSize = {100, 50};
    l.sectionInset = {0, 5, 0, 5};
    l.headerReferenceSize = {320, 30};
    auto cv = CollectionView::create({0, 0, 320, 150}, l);
    cv->registerClass<CollectionViewCell>("KXRoomCell");
    cv->registerSupplementaryClass<CollectionReusableView>(kSectionHeader, "HeaderView");
    cv->setDataSource(grid);
    cv->setCollectionDelegate(grid);
    cv->reloadData();

    EXPECT_RECT(cv->frameForSupplementary(kSectionHeader, 0), 0, 0, 320, 30);
    EXPECT_RECT(cv->frameForItem({0, 0}), 5, 30, 100, 50);
    EXPECT_RECT(cv->frameForItem({0, 1}), 115, 30, 100, 50);
    EXPECT_RECT(cv->frameForItem({0, 2}), 5, 90, 100, 50);  // a third would cross the inset
    EXPECT_EQ(cv->contentSize().height, 30 + 5 * 50 + 4 * 10);
    // Lines start at y 30, 90 and 150. The view is 150 high, so the third line merely touches the
    // bottom edge and its cells do not count as displayed.
    EXPECT_EQ(grid->displayed.size(), 4u);  // two lines on screen
    ASSERT_TRUE(cv->supplementaryView(kSectionHeader, 0));

    // The prefetch trigger: scrolling to the end displays the last item.
    cv->setContentOffset(cv->maxContentOffset());
    // The content is 320 high, so the largest offset is 320 - 150 = 170. The last line spans 270
    // to 320 and is then fully in view, which also gives the tap below a live cell to hit.
    EXPECT_EQ(grid->displayed.back(), (IndexPath{0, 9}));
    ASSERT_TRUE(test::tap(cv->cellForItem({0, 9})));
    EXPECT_EQ(grid->selected, (std::vector<IndexPath>{{0, 9}}));

    // The source has to report the new total before the batch runs, so that 10 old items plus 2
    // inserted agree with its 12. The insertion comes after item 9, so the selection keeps its
    // index path.
    grid->count = 12;
    cv->performBatchUpdates([&] { cv->insertItems({{0, 10}, {0, 11}}); });
    EXPECT_EQ(cv->numberOfItems(0), 12);
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 9}}));
}

TEST_F(UiTest, TextFieldAsksItsDelegateAndPostsKeyboardNotifications) {
    struct Limit : TextFieldDelegate {
        int returns = 0;
        bool shouldChangeCharacters(TextField& f, TextRange r, const std::string& s) override {
            // Works out the length after the edit, in characters and not UTF-8 bytes: the two
            // Chinese characters alone are 6 bytes yet pass. Adding "c" gives 4 - 0 + 1 = 5 and is
            // refused.
            return text::length(f.text()) - r.length + text::length(s) <= 4;  // at most 4 characters
        }
        bool textFieldShouldReturn(TextField& f) override {
            ++returns;
            // Giving up first responder here is what ends editing and posts the hide notification
            // expected after pressReturn.
            f.resignFirstResponder();
            return true;
        }
    };
    auto d = std::make_shared<Limit>();
    auto field = TextField::create({0, 0, 200, 40});
    field->setDelegate(d);
    std::vector<std::string> heard;
    Rect endFrame;
    auto& nc = base::NotificationCenter::defaultCenter();
    auto id1 = nc.addObserver(kKeyboardWillShow, [&](const base::Notification& n) {
        heard.push_back("show");
        endFrame = Keyboard::endFrame(n.userInfo);
    });
    auto id2 = nc.addObserver(kKeyboardWillHide, [&](const base::Notification&) { heard.push_back("hide"); });

    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->insertText("中文"));
    EXPECT_TRUE(field->insertText("ab"));
    EXPECT_FALSE(field->insertText("c"));  // refused: the text stays
    EXPECT_EQ(field->text(), "中文ab");
    // The range is a start and a length in characters: it drops the second and third and puts one
    // in their place, 4 - 2 + 1 = 3.
    EXPECT_TRUE(field->replace({1, 2}, "x"));
    EXPECT_EQ(field->text(), "中xb");
    field->pressReturn();
    EXPECT_EQ(d->returns, 1);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(heard, (std::vector<std::string>{"show", "hide"}));
    EXPECT_RECT(endFrame, 0, 768 - 352, 1024, 352);
    // Both observers hold references to locals of this test, so they must be gone from the shared
    // center before it returns.
    nc.removeObserver(id1);
    nc.removeObserver(id2);
}

TEST_F(UiTest, PullToRefreshAndAutomaticFooter) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto sv = ScrollView::create({0, 0, 320, 400});
    sv->setContentSize({320, 1000});
    window->addSubview(sv);
    int refreshes = 0, loads = 0;
    auto header = RefreshHeader::create([&] { ++refreshes; });
    auto footer = RefreshFooter::create([&] { ++loads; });
    sv->setRefreshHeader(header);
    sv->setRefreshFooter(footer);
    EXPECT_EQ(header->stateLabel()->text(), "下拉可以刷新");

    test::pullDown(sv.get(), 30);  // not far enough
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(sv->contentOffset().y, 0);
    test::pullDown(sv.get(), 90);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(header->stateLabel()->text(), "正在刷新数据中...");
    EXPECT_EQ(sv->contentOffset().y, -RefreshHeader::kHeight);  // stays on screen while refreshing
    header->endRefreshing();
    EXPECT_EQ(header->state(), RefreshState::Idle);
    EXPECT_EQ(sv->contentInset().top, 0);

    // 1000 of content less 400 of height makes 600 the resting end. At 610 ten points of the
    // footer show, and that starts the load.
    sv->setContentOffset({0, 600});  // the content's end, footer just below
    EXPECT_EQ(loads, 0);
    sv->setContentOffset({0, 610});  // the footer's top edge comes into view
    EXPECT_EQ(loads, 1);
    sv->setContentOffset({0, 640});
    EXPECT_EQ(loads, 1);  // not again while loading
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->stateLabel()->text(), "已经全部加载完毕");
    sv->setContentOffset({0, 620});
    EXPECT_EQ(loads, 1);
    // Lifts the finished state of the footer. The header is then started from code, which runs the
    // same refresh block as a pull does.
    footer->resetNoMoreData();
    header->beginRefreshing();
    EXPECT_EQ(refreshes, 2);
}

TEST_F(UiTest, SpringSettlesOnTheTargetFrame) {
    auto v = View::create({0, 0, 100, 50});
    auto spring = std::make_shared<SpringAnimation>();
    spring->toValue = {0, 200, 100, 50};
    spring->springSpeed = 50;
    spring->springBounciness = 5;
    bool finished = false;
    spring->completion = [&](bool f) { finished = f; };
    SpringAnimation::add(spring, v.get(), "up");
    // Samples the spring in mid-flight, before it has reached the target; the longer advance below
    // lets it settle, report completion and drop its key.
    test::advance(100);
    EXPECT_GT(v->frame().y(), 0);
    EXPECT_LT(v->frame().y(), 200);
    test::advance(3000);
    EXPECT_TRUE(finished);
    EXPECT_RECT(v->frame(), 0, 200, 100, 50);
    EXPECT_EQ(SpringAnimation::forKey(v.get(), "up"), nullptr);
}
