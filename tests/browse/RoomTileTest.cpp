/*
 * Follows a room from JSON to the screen: fromJson() maps the keys, setRoomItem() fills the tile's
 * labels and highlight, and layoutIfNeeded() places them. Tiles are reused for one room after
 * another, so several tests fill the same tile twice and check that nothing of the earlier room
 * remains. The tile has to be filled before it is laid out, since the width of the count decides
 * where its neighbours go. The last test covers the cell around the tile and two kinds of section
 * header.
 */
#include <gtest/gtest.h>

#include "browse/KXRoomBaseReusableView.h"
#include "browse/KXRoomCell.h"
#include "browse/KXRoomItem.h"
#include "browse/KXRoomItemView.h"
#include "browse/KXSectionHeaderView.h"
#include "platform/base/Json.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

// Lets a test write its room as a raw string. The text has to be well-formed JSON.
Json::Value json(const std::string& text) {
    Json::Value v;
    base::parseJson(text, v);
    return v;
}

TEST(RoomItemTest, MapsEveryKeyAndHashesByIdThenRoomId) {
    // Types are mixed on purpose: numeric id, gameId and follows must come out as strings, and the
    // string gender "1" as a number.
    auto item = KXRoomItem::fromJson(json(R"({"id": 88, "roomId": "r9", "uid": "u1", "nickname": "主播",
        "gender": "1", "title": "五杀", "gameId": 12, "spic": "http://127.0.0.1/s.jpg", "online": "12345",
        "status": 4, "follows": 7, "highlight": 1})"));
    EXPECT_EQ(item->ID, "88");
    EXPECT_EQ(item->roomId, "r9");
    EXPECT_EQ(item->gender, 1);
    EXPECT_EQ(item->gameId, "12");
    EXPECT_EQ(item->online, "12345");
    EXPECT_EQ(item->status, 4);
    EXPECT_EQ(item->follows, "7");
    EXPECT_EQ(item->highlight, 1);

    // Same dictionary twice: equal hashes, still two distinct items.
    auto twin = KXRoomItem::fromJson(json(R"({"id": 88})"));
    // The twin has only the id, so the other fields play no part in the hash when an id is
    // present.
    EXPECT_EQ(item->hash(), twin->hash());
    EXPECT_NE(item.get(), twin.get());
    auto byRoomId = KXRoomItem::fromJson(json(R"({"roomId": "r9"})"));
    // Without an id, the hash falls back to that of roomId.
    EXPECT_EQ(byRoomId->hash(), std::hash<std::string>{}("r9"));
    auto anonymous = KXRoomItem::fromJson(json("{}"));
    auto other = KXRoomItem::fromJson(json("{}"));
    // With neither key there is nothing to tell rooms apart by, so two such items must still hash
    // differently.
    EXPECT_NE(anonymous->hash(), other->hash());

    // Elements that are not objects are left out, not turned into blank rooms. An object in place
    // of the array gives an empty list.
    auto list = KXRoomItem::listFromJson(json(R"([{"id": 1}, 5, "x", {"id": 2}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->ID, "2");
    EXPECT_TRUE(KXRoomItem::listFromJson(json(R"({"id": 1})")).empty());
}

class RoomTileTest : public UiTest {};

TEST_F(RoomTileTest, FillShowsTextsCountsAndPlaceholder) {
    // Counts below 10000 show in full. Above that, 12345 / 10000 becomes 1.2万, and 250000000 /
    // 100000000 becomes 2.5亿. A missing or non-numeric count shows as 0.
    struct Case {
        const char* room;
        const char* count;
        const char* title;
        const char* name;
    } cases[] = {
        {R"({"online": "9876", "title": "t", "nickname": "n"})", "9876", "t", "n"},
        {R"({"online": 9999})", "9999", "", ""},
        {R"({"online": "12345"})", "1.2万", "", ""},
        {R"({"online": 250000000})", "2.5亿", "", ""},
        {R"({})", "0", "", ""},
        {R"({"online": "many"})", "0", "", ""},
    };
    // One tile serves all cases, so the title and name of the first must be cleared by the second,
    // which has neither.
    auto tile = KXRoomItemView::create({0, 0, 210, 160});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        tile->setRoomItem(KXRoomItem::fromJson(json(c.room)));
        EXPECT_EQ(tile->audienceNumLabel()->text(), c.count);
        EXPECT_EQ(tile->roomTitleLabel()->text(), c.title);
        EXPECT_EQ(tile->anchorNameLabel()->text(), c.name);
        ASSERT_TRUE(tile->roomImgView()->image());
        EXPECT_EQ(tile->roomImgView()->image()->name(), "load_img_icon");  // no spic: placeholder stays
    }
}

TEST_F(RoomTileTest, HighlightIsResetWhenTheTileIsReused) {
    auto tile = KXRoomItemView::create({0, 0, 210, 160});
    EXPECT_TRUE(tile->highlightView()->isHidden());
    tile->setRoomItem(KXRoomItem::fromJson(json(R"({"highlight": 1})")));
    EXPECT_FALSE(tile->highlightView()->isHidden());
    EXPECT_EQ(tile->roomImgView()->layer().borderWidth, 1);
    EXPECT_EQ(tile->roomImgView()->layer().borderColor, ui::Color::rgb(255, 187, 0));

    // Only the value 1 highlights. Badge, border width and border colour must all be undone, or a
    // reused tile keeps the look of its former room.
    tile->setRoomItem(KXRoomItem::fromJson(json(R"({"highlight": 2})")));
    EXPECT_TRUE(tile->highlightView()->isHidden());
    EXPECT_EQ(tile->roomImgView()->layer().borderWidth, 0);
    EXPECT_EQ(tile->roomImgView()->layer().borderColor, ui::Color::clear());
}

TEST_F(RoomTileTest, LayoutFollowsTheTileHeightAndTheCountWidth) {
    auto tile = KXRoomItemView::create({0, 0, 200, 150});
    tile->setRoomItem(KXRoomItem::fromJson(json(R"({"online": "12345", "title": "t", "nickname": "n"})")));
    tile->layoutIfNeeded();
    // At height 150 the icon side is 18: the bottom row starts at 132, the title row at 114, and
    // the picture takes the 114 above.
    const double icon = 150 * 0.12;
    EXPECT_RECT(tile->anchorImgView()->frame(), 0, 150 - icon, icon, icon);
    EXPECT_RECT(tile->roomTitleLabel()->frame(), 0, 150 - 2 * icon, 200, icon);
    EXPECT_RECT(tile->roomImgView()->frame(), 0, 0, 200, 150 - 2 * icon);
    // Measures the text as shown, not the raw "12345". The count sits at the right edge with its
    // icon to the left, and the name gets what remains between that icon and the avatar.
    double countWidth = ui::TextMeasure::size("1.2万", ui::Font::system(10)).width;
    EXPECT_RECT(tile->audienceNumLabel()->frame(), 200 - countWidth, 150 - icon, countWidth, icon);
    EXPECT_RECT(tile->audienceNumImgView()->frame(), 200 - countWidth - icon, 150 - icon, icon, icon);
    EXPECT_RECT(tile->anchorNameLabel()->frame(), icon, 150 - icon, 200 - countWidth - 2 * icon, icon);

    // A shorter count on reuse narrows the label again.
    tile->setRoomItem(KXRoomItem::fromJson(json(R"({"online": "7"})")));
    // This takes effect only if filling the tile marked its layout as outdated.
    tile->layoutIfNeeded();
    double narrow = ui::TextMeasure::size("7", ui::Font::system(10)).width;
    EXPECT_NEAR(tile->audienceNumLabel()->frame().width(), narrow, 1e-6);
    EXPECT_NEAR(tile->audienceNumLabel()->frame().maxX(), 200, 1e-6);
}

TEST_F(RoomTileTest, CellCarriesOneTileOverItsBoundsAndHeadersHaveTheirMarkers) {
    KXRoomCell cell({0, 0, 210, 160});
    ASSERT_TRUE(cell.itemView());
    EXPECT_EQ(cell.backgroundColor(), ui::Color::clear());
    // Resized after creation, so the tile must follow the cell's bounds and not keep its first
    // size.
    cell.setFrame({0, 0, 240, 180});
    cell.layoutIfNeeded();
    EXPECT_RECT(cell.itemView()->frame(), 0, 0, 240, 180);
    EXPECT_EQ(cell.itemView()->layer().cornerRadius, 5);

    KXSectionHeaderView header({0, 0, 949, 44});
    // The title starts at 25 and is (1024 - 75) / 2 = 474.5 wide, half of the header's 949.
    EXPECT_RECT(header.myTitleLabel()->frame(), 25, 0, (1024 - 75) / 2.0, 44);
    auto marker = header.bar()->viewWithIdentifier("marker");
    ASSERT_TRUE(marker);
    // The bar leaves a tenth of the height free above and below: 4.4 + 35.2 + 4.4 = 44.
    EXPECT_RECT(marker->frame(), 15, 44 * 0.1, 5, 44 * 0.8);

    KXRoomBaseReusableView grouped({0, 0, 600, 50});
    grouped.layoutIfNeeded();
    // The marker and title are laid out by the container, which needs its own pass after the outer
    // view's.
    grouped.container->layoutIfNeeded();
    // A height of 6 centred in 50 starts at 22. The title runs from 41 to the right edge, 600 - 41
    // = 559.
    EXPECT_RECT(grouped.marker->frame(), 20, 22, 6, 6);
    EXPECT_RECT(grouped.titleLabel->frame(), 41, 0, 559, 50);
    EXPECT_TRUE(grouped.titleLabel->font().bold);
}

}  // namespace
