// The player overlay's gift panel: showing and hiding, the gift chosen, the send checks in
// their order, the flying items and their counts shown oldest first, the backdrop and the
// count button.
#include "account/KXUser.h"
#include "account/KXUserRich.h"
#include "gifts/KXPlayerGiftCell.h"
#include "gifts/KXPlayerGiftView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "gifts/KXGiftHooks.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

// Runs the overlay's gift panel with a recording delegate, balances owned by the test and a manual
// clock. Overlay plays the page around the panel: calls keeps the order of the callbacks, and
// sends keeps count and gift id. The hooks set in SetUp read the fixture's user and signedIn at
// call time, so a test changes sign-in or balance without building a new panel. Tests fill the
// panel with setDataes, show it, tap, and move the clock until slides, flights and counts have
// run.
struct Overlay : KXPlayerGiftProtocal {
    std::vector<std::pair<int64_t, std::string>> sends;  // count, gift id
    std::vector<std::string> calls;
    void playerGiftSendClick(int64_t num, const std::shared_ptr<KXGiftModel>& gift) override {
        sends.push_back({num, gift ? gift->ID : ""});
        calls.push_back("send");
    }
    void playerGiftBgClick(ui::View*) override { calls.push_back("bg"); }
    void playerGiftSelectNumBtnClick() override { calls.push_back("count"); }
};

}  // namespace

class PlayerGiftViewTest : public GiftTest {
protected:
    void SetUp() override {
        GiftTest::SetUp();
        host = ui::View::create(ui::Screen::main().bounds());
        panel = KXPlayerGiftView::create(host->bounds());
        panel->setDelegate(overlay);
        host->addSubview(panel);
        showInWindow(host);
        user = std::make_shared<KXUser>();
        user->rich = std::make_shared<KXUserRich>();
        user->rich->gold = std::make_shared<KXGold>();
        user->rich->coin = std::make_shared<KXCoin>();
        KXGiftHooks::shared().user = [this] { return user; };
        KXGiftHooks::shared().isLogin = [this] { return signedIn; };
    }
    void TearDown() override {
        // The hooks point back into this fixture, so they go first; a call through them after the
        // fixture's end would reach a destroyed object.
        KXGiftHooks::shared().reset();
        panel.reset();
        host.reset();
        GiftTest::TearDown();
    }
    void balances(int64_t gold, int64_t coin) {
        user->rich->gold->count = gold;
        user->rich->coin->count = coin;
    }
    // Showing puts the count back to 1 and chooses the last gift. A test that needs another count
    // or gift therefore has to set it after this call.
    void show() {
        panel->showWithAnimation(true);
        ui::test::advance(200);
    }
    void send() {
        ui::test::tap(panel->sendBtn());
        ui::test::runUntilIdle();
    }
    // Subview order is the order of sending, so the first entry is the oldest item still present.
    // An item stays here while its count is shown, which is longer than it stays in
    // animateDataes(), where it is listed only during its flight.
    std::vector<std::shared_ptr<KXPlayerSendGiftItem>> items() {
        std::vector<std::shared_ptr<KXPlayerSendGiftItem>> found;
        for (const auto& v : panel->subviews())
            if (auto i = std::dynamic_pointer_cast<KXPlayerSendGiftItem>(v)) found.push_back(i);
        return found;
    }

    std::shared_ptr<ui::View> host;
    std::shared_ptr<KXPlayerGiftView> panel;
    // The fixture holds the delegate too, since the tests read the recorded calls from it.
    std::shared_ptr<Overlay> overlay = std::make_shared<Overlay>();
    std::shared_ptr<KXUser> user;
    bool signedIn = true;
};

TEST_F(PlayerGiftViewTest, BuildsHiddenWithItsBarAlongTheBottom) {
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->selectNum(), 1);
    EXPECT_EQ(panel->defBtn()->currentTitle(), "1");
    // The bar is 80 high and ends in two square buttons of 80 each, which leaves 1024 - 160 = 864
    // for the gifts.
    EXPECT_RECT(panel->container()->frame(), 0, 768 - 80, 1024, 80);
    EXPECT_RECT(panel->collectionView()->frame(), 0, 0, 1024 - 160, 80);
    EXPECT_RECT(panel->defBtn()->frame(), 1024 - 160, 0, 80, 80);
    EXPECT_RECT(panel->sendBtn()->frame(), 1024 - 80, 0, 80, 80);
    EXPECT_EQ(panel->sendBtn()->currentTitle(), "赠送");
    EXPECT_EQ(panel->bg()->alpha(), 0.3);
}

TEST_F(PlayerGiftViewTest, ShowingSlidesTheBarUpAndChoosesTheLastGift) {
    balances(1000, 0);
    panel->setDataes(gifts(4));
    // Any count other than the starting 1 would do here; it makes the reset by showWithAnimation
    // visible.
    panel->setSelectNum(7);
    panel->showWithAnimation(true);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->selectNum(), 1);
    // The backdrop takes no touches during the slide, so a tap cannot start the hiding before the
    // bar is up.
    EXPECT_FALSE(panel->bg()->isUserInteractionEnabled());
    // The bar's centre travels from 808, half its height below the screen's edge, to 728, half its
    // height above it.
    EXPECT_NEAR(panel->container()->presentationCenter().y, 768 + 40, 1e-6);
    ui::test::advance(200);
    EXPECT_NEAR(panel->container()->presentationCenter().y, 768 - 40, 1e-6);
    EXPECT_TRUE(panel->bg()->isUserInteractionEnabled());

    auto tile = panel->selectedCell();
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->model()->ID, "4");
    EXPECT_TRUE(tile->isSelected());
    EXPECT_FALSE(tile->giftIconMask()->isHidden());
    EXPECT_EQ(tile->priceLabel()->text(), "40金币");
    EXPECT_TRUE(tile->verticalLine()->isHidden());  // the last tile has no separator

    send();
    ASSERT_EQ(overlay->sends.size(), 1u);
    EXPECT_EQ(overlay->sends[0], (std::pair<int64_t, std::string>{1, "4"}));

    // A tapped tile is what is sent next; a new show makes the last gift the one again.
    auto first = panel->collectionView()->cellForItem({0, 0});
    ui::test::tap(first);
    EXPECT_FALSE(tile->isSelected());
    // One label serves two purposes: it shows the price while the tile is chosen and the gift's
    // name otherwise.
    EXPECT_EQ(tile->priceLabel()->text(), "gift 4");
    send();
    EXPECT_EQ(overlay->sends.back().second, "1");
    panel->hideWithAnimation(false);
    show();
    send();
    EXPECT_EQ(overlay->sends.back().second, "4");
}

// The checks run in the order login, gift, count, balance. The first row has no gifts and a count
// of 0 as well, yet only the login message appears.
TEST_F(PlayerGiftViewTest, SendChecksComeInOrderAndARefusalSendsNothing) {
    struct Case {
        bool signedIn;
        int gifts;
        // A coinType of 2 is paid from gold and 1 from coin, whatever the other balance holds: 10
        // × 100 = 1000 is refused at 999 and sent at exactly 1000. In the last row 9999 ×
        // (INT64_MAX / 2) does not fit into 64 bits; a wrapped product could look affordable, so
        // the refusal has to come even with gold at INT64_MAX.
        int64_t count, price, coinType, gold, coin;
        std::string message;  // empty: sent
    } cases[] = {
        {false, 0, 0, 100, 2, 0, 0, "还未登录"},
        {false, 3, 1, 1, 2, 9999, 0, "还未登录"},
        {true, 0, 1, 1, 2, 9999, 0, "数据加载失败"},
        {true, 3, 0, 1, 2, 9999, 0, "送礼数量不能为0"},
        {true, 3, 10, 100, 2, 999, 5000, "金币不足"},
        {true, 3, 10, 100, 2, 1000, 0, ""},
        {true, 3, 10, 100, 1, 5000, 999, "柯维币不足"},
        {true, 3, 10, 100, 1, 0, 1000, ""},
        {true, 3, 9999, INT64_MAX / 2, 2, INT64_MAX, 0, "金币不足"},
    };
    for (const auto& c : cases) {
        ui::test::clearOverlays();
        overlay->sends.clear();
        signedIn = c.signedIn;
        balances(c.gold, c.coin);
        std::vector<KXGiftModelPtr> list;
        for (int i = 0; i < c.gifts; ++i) list.push_back(gift(std::to_string(i), "g", c.price, c.coinType));
        panel->setDataes(list);
        show();
        panel->setSelectNum(c.count);
        send();
        if (c.message.empty()) {
            EXPECT_TRUE(overlayTexts().empty()) << c.count << " " << c.coinType;
            EXPECT_EQ(overlay->sends.size(), 1u);
            // The panel never lowers the stored balance itself.
            EXPECT_EQ(user->rich->gold->count, c.gold);
            EXPECT_EQ(user->rich->coin->count, c.coin);
        } else {
            EXPECT_EQ(overlayTexts(), std::vector<std::string>{c.message});
            EXPECT_TRUE(overlay->sends.empty()) << c.message;
            // An item launched before the checks would show a gift that was never sent, so the
            // list of flights has to be empty too.
            EXPECT_TRUE(panel->animateDataes().empty()) << c.message;
        }
        ui::test::advance(3000);  // flights and counts over
        panel->hideWithAnimation(false);
    }
}

TEST_F(PlayerGiftViewTest, AnEqualCountLeavesTheButtonAlone) {
    // The count is already 1 after building, so a setter that wrote the title regardless would
    // overwrite this mark.
    panel->defBtn()->setTitle("x");
    panel->setSelectNum(1);
    EXPECT_EQ(panel->defBtn()->currentTitle(), "x");
    panel->setSelectNum(25);
    EXPECT_EQ(panel->defBtn()->currentTitle(), "25");
}

TEST_F(PlayerGiftViewTest, ItemsFlyFromTheSendButtonAndShowTheirCountsOldestFirst) {
    balances(1000000, 0);
    panel->setDataes(gifts(3));
    show();
    // The curve rises from the bottom right above the panel's top and drops on the middle.
    auto path = panel->flightPath({512, 384}, panel->sendBtn()->center(), 40);
    // The button's centre is (984, 40) inside the bar, and the bar starts at 688, which gives
    // (984, 728) in the panel. The control point is midway across, (984 + 512) / 2 = 748, at a
    // height of -364.
    EXPECT_EQ(path.start, (ui::Point{984, 728}));
    EXPECT_EQ(path.control, (ui::Point{748, 20 - 384}));
    EXPECT_EQ(path.end, (ui::Point{512, 384}));

    // The same gift is sent three times, so the differing counts are what tells the items apart.
    for (int64_t n : {1, 2, 3}) {
        panel->setSelectNum(n);
        send();
        ui::test::advance(100);
    }
    auto flying = items();
    ASSERT_EQ(flying.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(flying[i]->giftNum(), static_cast<int64_t>(i + 1));
        // The frame is at the landing place from the start, and only the animation makes the item
        // seem to come from the button. Nothing has to be moved when the flight ends.
        EXPECT_RECT(flying[i]->frame(), 512 - 20, 384 - 20, 40, 40);
        auto group = flying[i]->layer().animationForKey(KXPlayerGiftView::kFlightKey);
        ASSERT_TRUE(group);
        EXPECT_DOUBLE_EQ(group->duration, 0.6);
    }
    EXPECT_EQ(overlay->sends.size(), 3u);

    // With launches at 0, 0.15 and 0.3 s the flights end at 0.6, 0.75 and 0.9 s. This step ends
    // between the first two, the next one after the last.
    ui::test::advance(300);  // 0.6 s: the first flight is over
    ASSERT_EQ(panel->animateDataes().size(), 2u);
    EXPECT_EQ(panel->animateDataes()[0]->giftNum(), 2);
    ui::test::advance(200);
    EXPECT_TRUE(panel->animateDataes().empty());
    // Each item goes 1.8 s after its count started to show (0.3 s in, 1 s, 0.5 s out); the
    // sends were 0.15 s apart (a tap takes 50 ms).
    ui::test::advance(1400);
    // Counted from the first launch, the items go at 2.4, 2.55 and 2.7 s, that is 0.6 s of flight
    // and 1.8 s of count after each launch. The three checks fall before the first, between the
    // first two and after the last.
    EXPECT_EQ(items().size(), 3u);
    ui::test::advance(150);
    ASSERT_EQ(items().size(), 2u);
    EXPECT_EQ(items()[0]->giftNum(), 2);
    ui::test::advance(300);
    EXPECT_TRUE(items().empty());
}

TEST_F(PlayerGiftViewTest, TheBackdropHidesThenReportsAndTheBarDoesNot) {
    panel->setDataes(gifts(2));
    show();
    // A touch on the bar must not reach the backdrop behind it, or a tap beside a gift would close
    // the panel.
    ui::test::tap(panel->container().get(), {400, 5});
    ui::test::tap(panel->defBtn());
    EXPECT_EQ(overlay->calls, std::vector<std::string>{"count"});
    EXPECT_FALSE(panel->isHidden());

    ui::test::tap(panel->bg().get(), {500, 100});
    EXPECT_EQ(overlay->calls.size(), 1u);  // reported once hidden
    ui::test::advance(200);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_NEAR(panel->container()->presentationCenter().y, 768 + 40, 1e-6);
    EXPECT_EQ(overlay->calls, (std::vector<std::string>{"count", "bg"}));
}
