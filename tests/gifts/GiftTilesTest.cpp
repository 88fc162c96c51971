// The two gift tiles: texts, chosen look and picture loading of the portrait tile.
#include "gifts/KXFullGiftCell.h"
#include "gifts/KXGiftColors.h"
#include "gifts/KXNewGiftCell.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

std::string bytesOf(const ui::ImagePtr& image) {
    return image ? std::string(image->data().begin(), image->data().end()) : std::string();
}

}  // namespace

TEST_F(GiftTest, PortraitTileShowsNameUntilChosenThenPrice) {
    auto cell = std::make_shared<KXNewGiftCell>(ui::Rect{0, 0, 75, 75});
    // Called by hand because the tile is in no window. The icon is centred in the width: (75 - 50)
    // / 2 = 12.5.
    cell->layoutSubviews();
    EXPECT_RECT(cell->giftIcon()->frame(), 12.5, 5, 50, 50);
    EXPECT_RECT(cell->giftMaskIcon()->frame(), 12.5, 5, 50, 50);
    EXPECT_RECT(cell->priceLabel()->frame(), 0, 60, 75, 15);

    struct Case {
        int64_t coinType;
        const char* price;
    };
    // Each round leaves the tile chosen, so the next one gives a new model to a chosen tile before
    // clearing the selection.
    for (const Case& c : {Case{1, "100柯维币"}, Case{2, "100金币"}, Case{0, "100金币"}}) {
        cell->setModel(gift("1", "火箭", 100, c.coinType));
        cell->setSelected(false);
        EXPECT_EQ(cell->priceLabel()->text(), "火箭");
        EXPECT_EQ(cell->priceLabel()->textColor(), ui::Color::black());
        EXPECT_TRUE(cell->giftMaskIcon()->isHidden());

        cell->setSelected(true);
        EXPECT_EQ(cell->priceLabel()->text(), c.price);
        EXPECT_EQ(cell->priceLabel()->textColor(), KXGiftColors::accent());
        EXPECT_FALSE(cell->giftMaskIcon()->isHidden());
        EXPECT_EQ(cell->giftMaskIcon()->text(), "装配中");
        EXPECT_EQ(cell->giftMaskIcon()->layer().borderColor, KXGiftColors::accent());
    }
    // A reused tile that is still chosen shows the new gift's price at once.
    cell->setModel(gift("2", "飞机", 7, 1));
    EXPECT_EQ(cell->priceLabel()->text(), "7柯维币");
}

TEST_F(GiftTest, PortraitTileKeepsOnlyThePictureOfTheGiftItShows) {
    auto& service = standin();
    // The first picture answers late, after the tile was reused for another gift.
    service.api().setRawReply("api/img/a.png", standin::Reply::text("picture-a"));
    // Holds the first reply back by 300 ms, so that it comes after the tile has moved on to the
    // second gift.
    service.api().setDelay("api/img/a.png", 300);
    service.api().setRawReply("api/img/b.png", standin::Reply::text("picture-b"));

    auto cell = std::make_shared<KXNewGiftCell>(ui::Rect{0, 0, 75, 75});
    cell->setModel(gift("1", "a", 1, 1, service.url("api/img/a.png")));
    EXPECT_FALSE(cell->giftImg());  // nothing until the picture arrives
    cell->setModel(gift("2", "b", 1, 1, service.url("api/img/b.png")));
    // Waits for both requests as well as a picture. Without the count for the first, the test
    // could pass although no late answer was ever on its way.
    ASSERT_TRUE(waitFor([&] { return service.api().requestCount("api/img/a.png") == 1 &&
                                     service.api().requestCount("api/img/b.png") == 1 && cell->giftImg(); }));
    // Past the late answer too.
    base::RunLoop::main().runUntil([] { return false; }, 600);
    // The 600 ms above outlast the delay of 300 ms; this then runs the work queued by the late
    // reply before the picture is read.
    settle();
    EXPECT_EQ(bytesOf(cell->giftImg()), "picture-b");
    // The icon on screen is checked as well as the stored picture, since a late reply could change
    // either one.
    EXPECT_EQ(bytesOf(cell->giftIcon()->image()), "picture-b");
    EXPECT_EQ(cell->priceLabel()->text(), "b");
}

TEST_F(GiftTest, FullScreenTileGrowsWithARingWhileChosen) {
    auto cell = std::make_shared<KXFullGiftCell>(ui::Rect{0, 0, 80, 80});
    auto image = cell->imageView();
    EXPECT_RECT(image->frame(), 15, 15, 50, 50);
    cell->setSelected(true);
    // The picture grows from 50 to 60, so its origin moves from (80 - 50) / 2 = 15 to (80 - 60) /
    // 2 = 10.
    EXPECT_RECT(image->frame(), 10, 10, 60, 60);  // same centre
    // Half the new side, which keeps the picture round. The radius has to change with the size, as
    // the return to 25 for a side of 50 shows below.
    EXPECT_EQ(image->layer().cornerRadius, 30);
    EXPECT_EQ(image->layer().borderWidth, 2);
    EXPECT_EQ(image->layer().borderColor, ui::Color::whiteColor());
    cell->setSelected(false);
    EXPECT_RECT(image->frame(), 15, 15, 50, 50);
    EXPECT_EQ(image->layer().cornerRadius, 25);
    EXPECT_EQ(image->layer().borderWidth, 0);
}
