// The combo counter's digits and pictures, and the sent-gift item's size and timing.
#include "gifts/KXComboView.h"
#include "gifts/KXPlayerSendGiftItem.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

// Picture names of the counter's text, in order.
std::vector<std::string> drawn(const KXComboView& combo) {
    std::vector<std::string> names;
    const auto& text = combo.contentLabel()->attributedText();
    // A label with no text yields an empty list, so a cleared counter can be compared without a
    // null check at the call.
    if (!text) return names;
    for (const auto& run : text->runs())
        if (run.attachment) names.push_back(run.attachment->name());
    return names;
}

}  // namespace

TEST_F(GiftTest, ComboDrawsOneDigitPictureAPlaceWithoutLeadingZeros) {
    struct Case {
        int64_t count;
        std::vector<std::string> pictures;
    };
    // The first picture is the lead one and the rest are digits from the highest place down. Zeros
    // inside or at the end of a number are kept, as in 100, and only leading ones are dropped.
    const Case cases[] = {
        {0, {"combo", "combo_0"}},
        {9, {"combo", "combo_9"}},
        {10, {"combo", "combo_1", "combo_0"}},
        {25, {"combo", "combo_2", "combo_5"}},
        {100, {"combo", "combo_1", "combo_0", "combo_0"}},
        {999, {"combo", "combo_9", "combo_9", "combo_9"}},
        {1000, {"combo", "combo_1", "combo_0", "combo_0", "combo_0"}},
        {1314, {"combo", "combo_1", "combo_3", "combo_1", "combo_4"}},
        {9999, {"combo", "combo_9", "combo_9", "combo_9", "combo_9"}},
        // Outside what a picker gives: clamped, never past the digit table.
        {12345, {"combo", "combo_9", "combo_9", "combo_9", "combo_9"}},
        {-7, {"combo", "combo_0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto combo = KXComboView::create({0, 0, 200, 44});
        combo->setGiftCount(c.count);
        // Only the drawing is clamped. After 12345 the view still returns 12345 here, although it
        // shows 9999.
        EXPECT_EQ(combo->giftCount(), c.count);
        // count() is the number of digits drawn, so the lead picture is taken off: 1314 has five
        // pictures and a count of 4.
        EXPECT_EQ(combo->count(), static_cast<int64_t>(c.pictures.size() - 1));
        EXPECT_EQ(drawn(*combo), c.pictures);
    }
}

TEST_F(GiftTest, ComboSplitsPlacesAndDrawsTheLeadPictureAtHalfSize) {
    // Registering sizes gives the named pictures known dimensions, which the bounds below are
    // worked out from. The lead picture shrinks from 120 by 60 to 60 by 30, while the digit keeps
    // its 30 by 40.
    ui::Image::registerSize("combo", {120, 60});
    ui::Image::registerSize("combo_5", {30, 40});
    auto combo = KXComboView::create({0, 0, 250, 60});
    // 1305 has a zero in the tens place, which must still be drawn: the lead picture and four
    // digits make five runs, with the 5 in the last one.
    combo->setGiftCount(1305);
    EXPECT_EQ(combo->num1000, 1);
    EXPECT_EQ(combo->num100, 3);
    EXPECT_EQ(combo->num10, 0);
    EXPECT_EQ(combo->num0, 5);
    const auto& runs = combo->contentLabel()->attributedText()->runs();
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].attachmentBounds.size, (ui::Size{60, 30}));
    EXPECT_EQ(runs[4].attachmentBounds.size, (ui::Size{30, 40}));
    // Both centred on the same line.
    EXPECT_DOUBLE_EQ(runs[0].attachmentBounds.midY(), runs[4].attachmentBounds.midY());
    EXPECT_EQ(combo->contentLabel()->textAlignment(), ui::TextAlignment::Center);

    combo->clearCentent();
    EXPECT_TRUE(drawn(*combo).empty());
}

TEST_F(GiftTest, SentGiftItemStaysFortyPointsSquare) {
    // The item takes the origin it is asked for and ignores the size, both at creation and when
    // the frame is set later. One size here is empty and the other is too wide and too flat.
    for (const ui::Rect& asked : {ui::Rect{5, 6, 0, 0}, ui::Rect{5, 6, 300, 10}}) {
        auto item = KXPlayerSendGiftItem::create(asked);
        EXPECT_RECT(item->frame(), 5, 6, 40, 40);
        item->setFrame({7, 8, 1, 1});
        EXPECT_RECT(item->frame(), 7, 8, 40, 40);
    }
    auto item = KXPlayerSendGiftItem::create();
    EXPECT_RECT(item->numView()->frame(), 40, 0, 100, 40);
    EXPECT_TRUE(item->numView()->clipsToBounds());
    EXPECT_EQ(item->giftIcon()->layer().cornerRadius, 20);
    item->setGiftNum(66);
    EXPECT_EQ(item->numLabel()->text(), "  X66");
    // The label starts a full 100 points to the left of its 100-point-wide parent. As that parent
    // clips, the number is invisible until it slides in.
    EXPECT_EQ(item->numLabel()->frame().x(), -100);
}

TEST_F(GiftTest, SentGiftItemSlidesPausesRisesThenCompletes) {
    auto item = KXPlayerSendGiftItem::create({100, 100, 40, 40});
    showInWindow(item);
    item->setGiftNum(3);
    int completed = 0;
    item->showNumWithAnimation(true, [&] { ++completed; });
    // The label's left edge at -100 plus half its width of 100 puts the centre at -50. The slide
    // ends with the centre at 50, where the label fills its parent.
    EXPECT_EQ(item->numLabel()->presentationCenter().x, -50);
    ui::test::advance(150);
    double midSlide = item->numLabel()->presentationCenter().x;
    EXPECT_GT(midSlide, 0);  // ease-out: past half way at half time
    EXPECT_LT(midSlide, 50);
    // The clock now stands at 350 ms, past the end of the slide. The next steps take it to 1250,
    // 1600 and 1900 ms, so each check depends on all the advances before it.
    ui::test::advance(200);
    EXPECT_EQ(item->numLabel()->presentationCenter().x, 50);
    ui::test::advance(900);  // still in the pause
    EXPECT_DOUBLE_EQ(item->giftIcon()->presentationAlpha(), 1);
    EXPECT_EQ(item->giftIcon()->presentationCenter().y, 20);
    ui::test::advance(350);  // half way up
    EXPECT_LT(item->giftIcon()->presentationCenter().y, 20);
    EXPECT_GT(item->numView()->presentationAlpha(), 0);
    EXPECT_EQ(completed, 0);
    ui::test::advance(300);
    EXPECT_EQ(completed, 1);
    // The icon's centre starts at 20, half of its 40 points, and rises by 100 to -80. The
    // completion must have run exactly once by then, and not at the halfway check.
    EXPECT_EQ(item->giftIcon()->presentationCenter().y, -80);
    EXPECT_EQ(item->numView()->alpha(), 0);

    auto still = KXPlayerSendGiftItem::create();
    int now = 0;
    // Without animation the completion runs before the call returns, so no clock advance is
    // needed, and the label is already at its final place.
    still->showNumWithAnimation(false, [&] { ++now; });
    EXPECT_EQ(now, 1);
    EXPECT_EQ(still->numLabel()->center().x, 50);
}
