// The full-screen player's gift panel: its lines and strips, opening and the keyboard's
// lift, choosing gifts and counts, the typed-count rules, the send guards and a send with
// its flying picture and combo counter.
#include "account/KXUser.h"
#include "account/KXUserRich.h"
#include "gifts/KXComboView.h"
#include "gifts/KXFullGiftCell.h"
#include "gifts/KXFullGiftCountCell.h"
#include "gifts/KXPlayerFullGiftView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "gifts/KXGiftHooks.h"
#include "tests/gifts/GiftTestSupport.h"

// Drives a KXPlayerFullGiftView with simulated taps, direct calls and a manual clock, and checks
// both what the viewer sees and what reaches sendGiftHandle. The fixture puts the panel on a
// screen-sized father view, where the combo counters and flying pictures are looked for too,
// because the panel adds its effects to father and not to itself. The handler set in build()
// records each send in a list that outlives a rebuilt panel. A usual test runs open, tapGift,
// tapCount and send, and the clock has to be moved on between steps that animate.
class PlayerFullGiftTest : public GiftTest {
protected:
    void SetUp() override {
        GiftTest::SetUp();
        // father has to exist before build() runs, which both passes it to create and adds the
        // panel to it.
        father = ui::View::create(ui::Screen::main().bounds());
        showInWindow(father);
        build();
    }
    void TearDown() override {
        // The hooks are one shared object, and a test may have stored lambdas in it that hold its
        // own user. Without the reset the next panel would be built with this test's sign-in
        // state.
        KXGiftHooks::shared().reset();
        panel.reset();
        father.reset();
        GiftTest::TearDown();
    }
    // Can be called again within a test to get a panel without earlier choices, or one that sees
    // hooks set since SetUp. The old panel leaves father first, or two panels would lie there on
    // top of each other. The recorded sends are kept.
    void build() {
        if (panel) panel->removeFromSuperview();
        panel = KXPlayerFullGiftView::create(KXPlayerFullGiftView::restingFrame(), father);
        father->addSubview(panel);
        // The test gifts have IDs from "1" up and cost ten times that number, so item i is gift i
        // + 1: item 2 is "gift 3" at 30.
        panel->setGiftArr(gifts(5));
        panel->sendGiftHandle = [this](const KXGiftModelPtr& gift, int64_t count) { sends.push_back({gift, count}); };
        ui::test::runUntilIdle();
    }
    // The 200 ms let the opening animation run out, so the tests read the panel at rest and tap
    // tiles that no longer move.
    void open() {
        panel->openPanel();
        ui::test::advance(200);
    }
    void tapGift(int i) {
        auto tile = panel->giftCollectionView()->cellForItem({0, i});
        // A failed ASSERT leaves only this helper; the calling test goes on with nothing tapped
        // and may report further failures that follow from it.
        ASSERT_TRUE(tile);
        ui::test::tap(tile);
    }
    void tapCount(const std::string& count) {
        const auto& counts = panel->countArr();
        // Turns the text into its index, so tests name a count and not a position. A text that is
        // not in the list gives the index one past the end, and the assertion below then prints
        // what was asked for.
        int i = static_cast<int>(std::find(counts.begin(), counts.end(), count) - counts.begin());
        auto cell = panel->giftCountCollectionView()->cellForItem({0, i});
        ASSERT_TRUE(cell) << count;
        ui::test::tap(cell);
        ui::test::advance(200);
    }
    // Keys by their text: "1" … "9", "0", or "del".
    void type(const std::vector<std::string>& keys) {
        const auto& digits = panel->keyBoard()->numArr();
        for (const auto& k : keys) {
            // A digit's key index is its place in numArr, while "del" is not looked up there but
            // has the fixed index 10. The keyboard is called directly, so typing involves no
            // simulated touches.
            int i = k == "del" ? 10 : static_cast<int>(std::find(digits.begin(), digits.end(), k) - digits.begin());
            panel->keyBoard()->keyTapped(i);
        }
    }
    // Goes through the button, so the panel's own guards apply. Only pending work is run
    // afterwards; a test that wants the flight to move or end advances the clock itself.
    void send() {
        ui::test::tap(panel->sendButton());
        ui::test::runUntilIdle();
    }
    std::string alertText() {
        auto a = ui::test::lastAlert();
        // With no alert shown this gives an empty string, so a comparison fails with a readable
        // message instead of following a null pointer.
        return a ? a->message : "";
    }
    // Looks at father's direct children only, so the pictures inside the panel's own tiles are not
    // taken for flying ones.
    template <class T>
    std::vector<std::shared_ptr<T>> onFather() {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& v : father->subviews())
            if (auto t = std::dynamic_pointer_cast<T>(v)) found.push_back(t);
        return found;
    }

    std::shared_ptr<ui::View> father;
    std::shared_ptr<KXPlayerFullGiftView> panel;
    std::vector<std::pair<KXGiftModelPtr, int64_t>> sends;
};

TEST_F(PlayerFullGiftTest, BuildsItsLinesAndStripsBelowTheScreen) {
    // The panel rests with its top on the screen's bottom edge, 768, and is therefore out of view.
    // Its height of 210 is 150 for gifts, info and counts plus 60 for the keyboard, which starts
    // at 150 inside it.
    EXPECT_RECT(panel->frame(), 0, 768, 1024, 210);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_RECT(panel->giftCollectionView()->frame(), 10, 10, 0.65 * 1024, 80);
    EXPECT_RECT(panel->sendButton()->frame(), 1024 - 90, 100, 80, 40);
    EXPECT_EQ(panel->sendButton()->currentTitle(), "赠送");
    EXPECT_RECT(panel->giftInfoLabel()->frame(), 10, 100, 0.3 * 1024, 40);
    // The strip fills the room between info label and send button: it starts at 10 + 307.2 + 10 =
    // 327.2 and ends at 1024 - 110 = 914, which makes it 586.8 wide.
    const double stripX = 10 + 0.3 * 1024 + 10;
    EXPECT_RECT(panel->giftCountCollectionView()->frame(), stripX, 100, 1024 - 110 - stripX, 40);
    EXPECT_RECT(panel->customCountLabel()->frame(), 1024 - 110 - 250, 100, 250, 40);
    EXPECT_RECT(panel->keyBoard()->frame(), 0, 150, 1024, 60);

    EXPECT_EQ(panel->accountInfoLabel()->text(), "我的账户  |  金币   --  柯维币   --");
    EXPECT_EQ(panel->giftInfoLabel()->text(), "  请选择礼物  --金币");
    EXPECT_EQ(panel->customCountLabel()->text(), "  请点击下方键盘输入个数");
    EXPECT_EQ(panel->btnCurrentCount(), "1");
    EXPECT_EQ(panel->giftCollectionView()->visibleCells().size(), 5u);
    for (int i = 0; i < 8; ++i) {
        auto cell = std::dynamic_pointer_cast<KXFullGiftCountCell>(panel->giftCountCollectionView()->cellForItem({0, i}));
        ASSERT_TRUE(cell) << i;
        // The cell at an index has to show the count at the same index, since tapCount relies on
        // that match.
        EXPECT_EQ(cell->numLabel()->text(), panel->countArr()[i]);
    }
    EXPECT_EQ(panel->countArr().back(), "自定义");

    panel->updateAccountInfo(1200, 35);
    EXPECT_EQ(panel->accountInfoLabel()->text(), "我的账户  |  金币   1200  柯维币   35");
}

// The panel takes the balances while it is being built, so the hooks are set before build(). In
// the second half the user object is still there but isLogin answers false, and the dashes return:
// the login answer decides, not the presence of a user.
TEST_F(PlayerFullGiftTest, ASignedInViewerSeesTheStoredBalances) {
    auto user = std::make_shared<KXUser>();
    user->rich = std::make_shared<KXUserRich>();
    user->rich->gold = std::make_shared<KXGold>();
    user->rich->gold->count = 420;
    user->rich->coin = std::make_shared<KXCoin>();
    user->rich->coin->count = 7;
    KXGiftHooks::shared().user = [user] { return user; };
    KXGiftHooks::shared().isLogin = [] { return true; };
    build();
    EXPECT_EQ(panel->accountInfoLabel()->text(), "我的账户  |  金币   420  柯维币   7");

    KXGiftHooks::shared().isLogin = [] { return false; };
    build();
    EXPECT_EQ(panel->accountInfoLabel()->text(), "我的账户  |  金币   --  柯维币   --");
}

// Two open positions are in play: 768 - 150 = 618 leaves the keyboard below the screen's edge, and
// 768 - 210 = 558 brings it into view. A tap outside undoes one level at a time, so leaving from
// the keyboard takes two.
TEST_F(PlayerFullGiftTest, OpensLiftsForTheKeyboardAndClosesStepByStep) {
    open();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_RECT(panel->frame(), 0, 768 - 150, 1024, 210);

    tapCount("自定义");
    // The label for the typed count lies over the right part of the strip, both ending at 914, so
    // the strip gives way while digits are typed.
    EXPECT_TRUE(panel->giftCountCollectionView()->isHidden());
    EXPECT_TRUE(panel->isCustomKbShow());
    EXPECT_RECT(panel->frame(), 0, 768 - 210, 1024, 210);  // the keyboard is in view

    panel->handleTapOutside();  // closes the keyboard only
    ui::test::advance(200);
    EXPECT_FALSE(panel->isCustomKbShow());
    EXPECT_FALSE(panel->giftCountCollectionView()->isHidden());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_RECT(panel->frame(), 0, 768 - 150, 1024, 210);

    panel->handleTapOutside();
    ui::test::advance(200);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_RECT(panel->frame(), 0, 768, 1024, 210);

    // The keyboard's own "收起" does the same as the first tap outside.
    open();
    tapCount("自定义");
    ui::test::tap(panel->keyBoard()->backButton());
    ui::test::advance(200);
    EXPECT_FALSE(panel->isCustomKbShow());
    EXPECT_RECT(panel->frame(), 0, 768 - 150, 1024, 210);
}

TEST_F(PlayerFullGiftTest, TappingATileChoosesItsGift) {
    open();
    tapGift(2);
    EXPECT_EQ(panel->currentGiftModel()->ID, "3");
    EXPECT_EQ(panel->giftInfoLabel()->text(), "  gift 3  30金币");
    EXPECT_TRUE(panel->selectedGiftCell()->isSelected());
    // Keeps hold of the old tile, because selectedGiftCell() gives the new one after the next tap.
    auto chosen = panel->selectedGiftCell();
    tapGift(0);
    EXPECT_FALSE(chosen->isSelected());
    EXPECT_EQ(panel->currentGiftModel()->ID, "1");
    EXPECT_EQ(panel->giftInfoLabel()->attributedText()->runs()[1].color, ui::Color::rgb(0, 159, 249));

    // A new list keeps the chosen gift while it is listed.
    panel->setGiftArr(gifts(3));
    EXPECT_EQ(panel->currentGiftModel()->ID, "1");
    // Gift "1" is missing from this list, so the choice is dropped and the prompt returns. A
    // choice kept here would let a gift be sent that is no longer offered.
    panel->setGiftArr({gift("9", "other", 1, 1)});
    EXPECT_FALSE(panel->currentGiftModel());
    EXPECT_EQ(panel->giftInfoLabel()->text(), "  请选择礼物  --金币");
}

// Keys are appended to the typed text. The five keys of 12345 would pass the limit, so the count
// becomes 9999, and more digits leave it there. A zero as the first key is dropped, which turns
// "0", "5" into 5, while the zero in "1", "0" stays.
TEST_F(PlayerFullGiftTest, TypedCountsDropLeadingZerosAndStopAt9999) {
    struct Case {
        std::vector<std::string> keys;
        std::string count;
    } cases[] = {
        {{"0"}, ""},
        {{"0", "5"}, "5"},
        {{"1", "0"}, "10"},
        {{"1", "2", "3", "4"}, "1234"},
        {{"1", "2", "3", "4", "5"}, "9999"},
        {{"1", "2", "3", "4", "5", "6", "7"}, "9999"},
        {{"1", "2", "del"}, "1"},
        {{"7", "del", "del"}, ""},
    };
    for (const auto& c : cases) {
        // Typed digits outlast the closing of the keyboard, so each case needs a panel of its own
        // to start from an empty count.
        build();
        open();
        tapCount("自定义");
        type(c.keys);
        EXPECT_EQ(panel->currentCount(), c.count) << c.keys.size();
        EXPECT_EQ(panel->btnCurrentCount(), c.count);
        if (!c.count.empty() && c.keys.back() != "del") {
            EXPECT_EQ(panel->customCountLabel()->text(), "礼物个数：" + c.count);
        }
    }
    // Deleting the only digit brings the prompt back and leaves nothing to send.
    build();
    open();
    tapGift(0);
    tapCount("自定义");
    type({"8"});
    EXPECT_EQ(panel->customCountLabel()->text(), "礼物个数：8");
    type({"del"});
    EXPECT_EQ(panel->customCountLabel()->text(), "  请点击下方键盘输入个数");
    // A gift is chosen at this point, so the refusal can only come from the empty count.
    send();
    EXPECT_EQ(alertText(), "请重新输入礼物个数");
    EXPECT_TRUE(sends.empty());
}

// Each step removes the reason for the refusal before it: first the gift is missing, then the
// count is, and at last both are there but no handler is set. One alert text thus points to one
// guard.
TEST_F(PlayerFullGiftTest, SendGuardsComeInOrder) {
    open();
    tapCount("520");
    send();  // a count but no gift
    EXPECT_EQ(alertText(), "请选择礼物");

    tapGift(1);
    tapCount("自定义");  // no key yet: "自定义" counts 0
    send();
    EXPECT_EQ(alertText(), "请重新输入礼物个数");

    // The last part expects no alerts at all, and the two refusals above would still be listed.
    ui::test::clearAlerts();
    // The count strip is hidden while the keyboard is up and has to come back before "66" can be
    // tapped.
    panel->fullKeyBoardBack();
    ui::test::advance(200);
    tapCount("66");
    panel->sendGiftHandle = nullptr;  // no room page to hand to: nothing at all
    send();
    EXPECT_TRUE(ui::test::shownAlerts().empty());
    EXPECT_TRUE(onFather<KXComboView>().empty());
    EXPECT_TRUE(sends.empty());
}

// Follows one send along the clock. Combo view and picture exist right after the tap, the picture
// lands 300 ms later, counting up and decay are set 500 ms after that, and another 400 ms later
// both views are gone.
TEST_F(PlayerFullGiftTest, ASendFliesThePictureThenHandsGiftAndCountOn) {
    open();
    tapGift(1);
    tapCount("520");
    send();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].first->ID, "2");
    EXPECT_EQ(sends[0].second, 520);

    auto combos = onFather<KXComboView>();
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0]->giftCount(), 520);
    // The counter's centre is (512, 289 + 30 = 319), 65 points above the middle of the screen,
    // where the picture lands.
    EXPECT_RECT(combos[0]->frame(), 512 - 125, 384 - 65 - 30, 250, 60);
    auto pictures = onFather<ui::ImageView>();
    ASSERT_EQ(pictures.size(), 1u);
    auto picture = pictures[0];
    EXPECT_EQ(picture->layer().cornerRadius, 25);
    EXPECT_TRUE(father->subviews().back() == combos[0] || father->subviews().back() == picture);
    EXPECT_TRUE(picture->layer().animationForKey("flyAnimation"));
    EXPECT_TRUE(picture->layer().animationForKey("scareAnimation"));
    // It starts on the chosen tile's picture and lands in the middle of the screen.
    auto tile = panel->selectedGiftCell();
    auto icon = tile->imageView();
    // The icon's centre is converted to father's coordinates because the tile sits inside the
    // panel while the flying picture is a child of father.
    auto tileCentre = icon->convertPointTo({icon->bounds().midX(), icon->bounds().midY()}, father.get());
    EXPECT_NEAR(picture->presentationCenter().x, tileCentre.x, 1e-6);
    EXPECT_NEAR(picture->presentationCenter().y, tileCentre.y, 1e-6);
    ui::test::advance(300);
    EXPECT_NEAR(picture->presentationCenter().x, 512, 1e-6);
    EXPECT_NEAR(picture->presentationCenter().y, 384, 1e-6);

    ui::test::advance(500);
    EXPECT_TRUE(combos[0]->layer().animationForKey("countUp"));
    EXPECT_TRUE(picture->layer().animationForKey("giftDecay"));
    ui::test::advance(400);
    EXPECT_TRUE(onFather<KXComboView>().empty());
    EXPECT_TRUE(onFather<ui::ImageView>().empty());

    // Sends in quick succession each fly their own picture.
    send();
    send();
    EXPECT_EQ(onFather<KXComboView>().size(), 2u);
    // The second tap does not wait for the first flight. The one send from above plus these two
    // makes three.
    EXPECT_EQ(sends.size(), 3u);
}

// The count behind the button is what a send uses, and the typed digits are stored apart from it.
// Tapping "25" replaces the first and leaves the 12 alone, so back at the keyboard a "3" extends
// it to 123.
TEST_F(PlayerFullGiftTest, ThePresetChosenLastWinsAndTypedDigitsWaitForTheKeyboard) {
    open();
    tapGift(0);
    tapCount("自定义");
    type({"1", "2"});
    panel->fullKeyBoardBack();
    ui::test::advance(200);
    tapCount("25");
    send();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends.back().second, 25);

    tapCount("自定义");  // the earlier digits show again, but count only after a key
    EXPECT_EQ(panel->customCountLabel()->text(), "礼物个数：12");
    EXPECT_EQ(panel->btnCurrentCount(), "自定义");
    type({"3"});
    send();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends.back().second, 123);

    // Closing and reopening keeps gift and count.
    panel->handleTapOutside();
    ui::test::advance(200);
    panel->handleTapOutside();
    ui::test::advance(200);
    open();
    send();
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends.back().first->ID, "1");
    EXPECT_EQ(sends.back().second, 123);
}
