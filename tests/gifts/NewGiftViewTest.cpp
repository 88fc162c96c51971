// The room gift panel: choosing a gift and a count, sending, the fly-and-count animation,
// the count list over the panel, hiding and showing, and the chosen gift across reloads.
#include "gifts/KXComboView.h"
#include "gifts/KXGiftCountCell.h"
#include "gifts/KXNewGiftCell.h"
#include "gifts/KXNewGiftView.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/Screen.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

struct Recorder : KXNewGiftViewDelegate {
    std::vector<std::pair<KXGiftModelPtr, int64_t>> sends;
    int recharges = 0;
    void newGiftViewSendGiftWithModel(const KXGiftModelPtr& model, int64_t num) override { sends.push_back({model, num}); }
    void naviToRecharge(KXNewGiftView&) override { ++recharges; }
};

// Looks at direct children only and keeps their order, so when views are appended as they are
// created, the last entry is the newest.
template <class T>
std::vector<std::shared_ptr<T>> childrenOf(const std::shared_ptr<ui::View>& parent) {
    std::vector<std::shared_ptr<T>> found;
    for (const auto& v : parent->subviews())
        if (auto t = std::dynamic_pointer_cast<T>(v)) found.push_back(t);
    return found;
}

}  // namespace

// The host takes the right 34% of the screen's long side, and its lower edge is at 150 + 618 =
// 768. The panel fills the host, so the frames expected in the tests are relative to a height of
// 618.
class GiftPanelTest : public GiftTest {
protected:
    void SetUp() override {
        GiftTest::SetUp();
        const double L = ui::Screen::main().longSide();
        host = ui::View::create({0.66 * L, 150, 0.34 * L, 618});
        panel = KXNewGiftView::create(host->bounds());
        panel->setDelegate(recorder);
        host->addSubview(panel);
        showInWindow(host);
        panel->setDataArr(gifts(6));
        ui::test::runUntilIdle();
    }
    void TearDown() override {
        // The views are released before the base fixture takes its own state down.
        panel.reset();
        host.reset();
        GiftTest::TearDown();
    }

    std::shared_ptr<KXNewGiftCell> tile(int i) {
        return std::dynamic_pointer_cast<KXNewGiftCell>(panel->collectionView()->cellForItem({0, i}));
    }
    void tapGift(int i) {
        auto t = tile(i);
        ASSERT_TRUE(t);
        ui::test::tap(t);
    }
    void chooseCount(const std::string& count) {
        ui::test::tap(panel->chooseCountBtn());
        ui::test::runUntilIdle();
        auto list = panel->giftCountListView();
        ASSERT_FALSE(list->isHidden());
        const auto& counts = panel->giftCountsArr();
        // The row is looked up by its text, so the tests keep working when the counts are
        // reordered. A count missing from the list gives a row past the end, which the check on
        // the cell is there to stop.
        int row = static_cast<int>(std::find(counts.begin(), counts.end(), count) - counts.begin());
        auto cell = list->cellForRow({0, row});
        ASSERT_TRUE(cell);
        ui::test::tap(cell);
        ui::test::runUntilIdle();
    }
    void send() {
        ui::test::tap(panel->sendButton());
        ui::test::runUntilIdle();
    }
    std::vector<std::shared_ptr<KXComboView>> counters() { return childrenOf<KXComboView>(panel->containerView()); }
    // The flying pictures are the container's image views.
    std::vector<std::shared_ptr<ui::ImageView>> flights() { return childrenOf<ui::ImageView>(panel->containerView()); }

    std::shared_ptr<ui::View> host;
    std::shared_ptr<KXNewGiftView> panel;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(GiftPanelTest, SendWithoutAChosenGiftAsksForOne) {
    EXPECT_EQ(panel->countLabel()->text(), "1");
    // All six gifts are on screen without scrolling, so tile() can reach each of them.
    ASSERT_EQ(panel->collectionView()->visibleCells().size(), 6u);
    send();
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{"请选择礼物"});
    EXPECT_TRUE(recorder->sends.empty());
    EXPECT_TRUE(counters().empty());
    EXPECT_TRUE(flights().empty());
}

TEST_F(GiftPanelTest, ChosenGiftAndPresetCountGoToTheDelegate) {
    tapGift(2);
    EXPECT_TRUE(tile(2)->isSelected());
    // A chosen tile shows its price in the label and any other shows its name. Gift 3 therefore
    // reads 30金币 while chosen and goes back to its name when another gift is tapped.
    EXPECT_EQ(tile(2)->priceLabel()->text(), "30金币");
    tapGift(1);
    EXPECT_FALSE(tile(2)->isSelected());
    EXPECT_EQ(tile(2)->priceLabel()->text(), "gift 3");
    EXPECT_TRUE(tile(1)->isSelected());

    chooseCount("520");
    EXPECT_EQ(panel->countLabel()->text(), "520");
    EXPECT_TRUE(panel->giftCountListView()->isHidden());
    EXPECT_TRUE(panel->listMask()->isHidden());

    send();
    send();  // the panel stays open with the same choice
    ASSERT_EQ(recorder->sends.size(), 2u);
    for (const auto& [model, num] : recorder->sends) {
        // The test gifts are numbered from 1, so the tile at index 1 holds the gift with ID 2.
        EXPECT_EQ(model->ID, "2");
        EXPECT_EQ(num, 520);
    }
    EXPECT_EQ(panel->countLabel()->text(), "520");
    EXPECT_FALSE(panel->isHidden());
}

TEST_F(GiftPanelTest, CountListRowsShowCountsAndCaptions) {
    ui::test::tap(panel->chooseCountBtn());
    ui::test::runUntilIdle();
    auto list = panel->giftCountListView();
    // The list is 100 wide around x = 132.5 and stands on the panel's lower edge: 618 - 308 = 310.
    // Its height gives each of the seven rows 44.
    EXPECT_RECT(list->frame(), 132.5 - 50, 618 - 308, 100, 308);
    const char* expected[7][2] = {{"1314", "一生一世"}, {"520", "我爱你"}, {"233", "哈哈哈"}, {"66", "溜溜"},
                                  {"25", "爱我"},      {"10", "十全十美"}, {"1", "只有你"}};
    for (int row = 0; row < 7; ++row) {
        auto cell = std::dynamic_pointer_cast<KXGiftCountCell>(list->cellForRow({0, row}));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->leftLabel()->text(), expected[row][0]);
        EXPECT_EQ(cell->rightLabel()->text(), expected[row][1]);
    }
}

TEST_F(GiftPanelTest, QuickSendsFlyIndependentlyAndLeaveNothingBehind) {
    tapGift(0);
    chooseCount("66");
    send();
    // The first send gets a head start of 100 ms over the other two. The times below count from
    // the last send, so the first picture is always 100 ms further on.
    base::RunLoop::main().advance(100);
    send();
    send();
    ASSERT_EQ(recorder->sends.size(), 3u);
    auto combos = counters();
    ASSERT_EQ(combos.size(), 3u);
    for (const auto& c : combos) EXPECT_EQ(c->giftCount(), 66);  // each shows its own send, not a sum
    auto pictures = flights();
    ASSERT_EQ(pictures.size(), 3u);

    const double L = ui::Screen::main().longSide();
    // The flight ends in the middle of the panel's width at a height of 0.7 * 309 = 216.3.
    const ui::Point target{0.34 * L * 0.5, 0.7 * 309};
    auto last = pictures.back();
    EXPECT_TRUE(last->layer().animationForKey("flyAnimation"));
    EXPECT_TRUE(last->layer().animationForKey("scareAnimation"));
    ui::Point start = last->presentationCenter();
    // At 150 ms the picture is between its start and the target, and the second scaling animation
    // is already attached. The position comes from the presentation layer, which follows a running
    // animation.
    ui::test::advance(150);
    ui::Point mid = last->presentationCenter();
    EXPECT_NE(mid, start);
    EXPECT_NE(mid, target);
    EXPECT_TRUE(last->layer().animationForKey("scareAnimation1"));
    ui::test::advance(200);  // flight over; the fade waits 0.5 s
    EXPECT_EQ(last->presentationCenter(), target);
    EXPECT_FALSE(last->layer().animationForKey("giftDecay"));
    // Now 850 ms after the last send: the fade and both counter animations are attached, but no
    // picture has been removed, not even the first one at 950 ms.
    ui::test::advance(500);
    EXPECT_TRUE(last->layer().animationForKey("giftDecay"));
    EXPECT_TRUE(combos.back()->layer().animationForKey("countUp"));
    EXPECT_TRUE(combos.back()->layer().animationForKey("countDecay"));
    EXPECT_EQ(flights().size(), 3u);
    ui::test::advance(450);  // 1.3 s after the last send, 1.4 s after the first
    EXPECT_TRUE(flights().empty());
    EXPECT_TRUE(counters().empty());
}

TEST_F(GiftPanelTest, OpenCountListTakesTheNextTouchAnywhereElse) {
    tapGift(0);
    ui::test::tap(panel->chooseCountBtn());
    ui::test::runUntilIdle();
    ASSERT_FALSE(panel->giftCountListView()->isHidden());
    ASSERT_FALSE(panel->listMask()->isHidden());
    tapGift(3);  // lands on the list's cover, not on the grid
    EXPECT_TRUE(panel->giftCountListView()->isHidden());
    EXPECT_TRUE(panel->listMask()->isHidden());
    // Gift 1 is still the choice. Had the touch gone through to the grid, the tile at index 3
    // would have made it 4.
    EXPECT_EQ(panel->selectedGift()->ID, "1");
    EXPECT_FALSE(panel->isHidden());  // nor did it reach the dimming mask
    EXPECT_EQ(panel->countLabel()->text(), "1");
}

TEST_F(GiftPanelTest, DimAreaHidesAndShowingAgainKeepsTheChoice) {
    tapGift(4);
    chooseCount("10");
    auto func = panel->funcView();
    const ui::Rect home = func->frame();
    EXPECT_RECT(home, 0, 618 - 284, panel->bounds().width(), 284);

    // Hiding takes less than 350 ms, as the tap further down shows, so after 400 ms a hide set off
    // by this tap would have been complete.
    ui::test::tap(panel->funcView());  // the bar and grid are not the dim area
    ui::test::advance(400);
    EXPECT_FALSE(panel->isHidden());

    // The bar begins at 618 - 284 = 334, so a touch at y = 100 lies well above it, on the dimmed
    // part.
    ui::test::tap(panel->maskBtn().get(), {100, 100});
    ui::test::advance(150);
    // The panel counts as hidden only when the slide is over. Halfway through, the bar has moved
    // down on screen while the panel is still visible.
    EXPECT_FALSE(panel->isHidden());
    EXPECT_GT(func->presentationFrame().y(), home.y());
    ui::test::advance(200);
    EXPECT_TRUE(panel->isHidden());
    // The bar's real frame is back at its home once the panel is hidden, so the next showing has
    // the right place to slide to.
    EXPECT_EQ(func->frame(), home);

    panel->setHidden(false);
    panel->showViewWithAnimation();
    // The slide up starts one full bar height lower, at 334 + 284 = 618, which is just past the
    // panel's lower edge.
    EXPECT_EQ(func->presentationFrame().y(), home.y() + 284);
    ui::test::advance(300);
    EXPECT_EQ(func->presentationFrame(), home);
    ui::test::advance(250);
    // The dimming reaches its full 0.2 later than the bar reaches its place. It is checked at 550
    // ms, the bar at 300 ms.
    EXPECT_DOUBLE_EQ(panel->maskBtn()->alpha(), 0.2);
    EXPECT_TRUE(tile(4)->isSelected());
    EXPECT_EQ(panel->countLabel()->text(), "10");
    send();
    ASSERT_EQ(recorder->sends.size(), 1u);
    EXPECT_EQ(recorder->sends[0].first->ID, "5");
    EXPECT_EQ(recorder->sends[0].second, 10);
}

TEST_F(GiftPanelTest, ChosenGiftFollowsTheGiftAcrossReloadsAndScrolling) {
    tapGift(1);
    auto list = gifts(6);
    std::reverse(list.begin(), list.end());
    panel->setDataArr(list);  // gift "2" is now at index 4
    ui::test::runUntilIdle();
    ASSERT_TRUE(panel->selectedGift());
    // The choice is kept by the gift's ID, not by its index: the reversed list moves gift 2 from
    // index 1 to 5 - 1 = 4, and the highlight goes with it.
    EXPECT_EQ(panel->selectedGift()->ID, "2");
    EXPECT_TRUE(tile(4)->isSelected());
    EXPECT_FALSE(tile(1)->isSelected());
    send();
    ASSERT_EQ(recorder->sends.size(), 1u);
    EXPECT_EQ(recorder->sends[0].first->ID, "2");

    // A long list scrolled so the chosen tile's cell shows another gift.
    panel->setDataArr(gifts(40));
    ui::test::runUntilIdle();
    EXPECT_EQ(panel->selectedGift()->ID, "2");
    auto grid = panel->collectionView();
    // This is the largest offset, with the end of the list at the bottom of the grid, so the
    // chosen tile near the top is scrolled out of view.
    grid->setContentOffset({0, grid->contentSize().height - grid->bounds().height()});
    ui::test::runUntilIdle();
    // The chosen gift has no cell while it is out of view, yet sending still works because it uses
    // the stored gift. Code that uses lastCell has to allow for null.
    EXPECT_FALSE(panel->lastCell());
    send();
    ASSERT_EQ(recorder->sends.size(), 2u);
    EXPECT_EQ(recorder->sends[1].first->ID, "2");
    grid->setContentOffset({0, 0});
    ui::test::runUntilIdle();
    EXPECT_TRUE(tile(1)->isSelected());

    // Gone from the list: nothing is chosen any more.
    panel->setDataArr(gifts(1));
    ui::test::runUntilIdle();
    EXPECT_FALSE(panel->selectedGift());
    // Cleared so that the comparison below sees only the message of this last send.
    ui::test::clearOverlays();
    send();
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{"请选择礼物"});
    EXPECT_EQ(recorder->sends.size(), 2u);
}

TEST_F(GiftPanelTest, RetypeSenderShortfallMessagesAndRecharge) {
    tapGift(0);
    auto retype = ui::View::create();
    // The tag on the sender decides the outcome: although a gift is chosen, a sender with this tag
    // gets the request to type the count again and nothing reaches the delegate. The two failure
    // codes then pick the message, 1 for 柯维币 and 2 for 金币.
    retype->setTag(KXNewGiftView::kRetypeCountTag);
    panel->sendGift(retype.get());
    panel->sendGiftFailed(1);
    panel->sendGiftFailed(2);
    ui::test::runUntilIdle();
    EXPECT_EQ(overlayTexts(), (std::vector<std::string>{"请重新输入礼物个数", "柯维币不足", "金币不足"}));
    EXPECT_TRUE(recorder->sends.empty());

    EXPECT_TRUE(panel->rechargeButton()->isHidden());
    // The handler is called directly because the button is hidden and so cannot be tapped like the
    // others.
    panel->btnClicked(*panel->rechargeButton());
    EXPECT_EQ(recorder->recharges, 1);
}

TEST_F(GiftPanelTest, TypedCountKeepsFourCharacters) {
    auto field = ui::TextField::create({0, 0, 100, 30});
    field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(panel));
    for (const char* key : {"9", "9", "9"}) field->insertText(key);
    EXPECT_EQ(field->text(), "999");
    field->setText("1234");
    // The fifth character is refused, and the text does not stay at 1234 but jumps to 9999, the
    // largest count of four digits. Three nines typed one by one pass unchanged.
    EXPECT_FALSE(field->insertText("5"));
    EXPECT_EQ(field->text(), "9999");
}
