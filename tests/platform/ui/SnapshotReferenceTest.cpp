// Reference pictures: the kit's widgets and a dock-like bar drawn and compared with PNGs
// stored beside this file. A mismatch leaves the actual picture and a diff under
// $KORVEL_BINARY_DIR/snapshots; KORVEL_UPDATE_SNAPSHOTS=1 stores new references.
#include <cstdlib>

#include "SnapshotReference.h"

#include "UiTestFixture.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/render/PictureLoader.h"
#include "support/TempDir.h"

using namespace ui;

namespace {

// Feeds the table one row per title, whatever the section, so the row number can index titles
// directly.
struct Rows : TableViewDataSource {
    std::vector<std::string> titles{"我的关注", "观看历史", "设置"};
    int numberOfRows(TableView&, int) override { return (int)titles.size(); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& ip) override {
        // A dequeued cell may have shown another row before, so text, font and accessory are all
        // set on each call, including the arrow for rows without a checkmark.
        auto cell = t.dequeueReusableCell("row", ip);
        cell->textLabel()->setText(titles[ip.row]);
        cell->textLabel()->setFont(Font::system(15));
        cell->accessoryType = ip.row == 2 ? CellAccessoryType::Checkmark : CellAccessoryType::DisclosureIndicator;
        return cell;
    }
};

struct Tiles : CollectionViewDataSource {
    int numberOfItems(CollectionView&, int) override { return 6; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& c, const IndexPath& ip) override {
        auto cell = c.dequeueReusableCell("tile", ip);
        // The opacity climbs from 0.25 for item 0 to 0.25 + 0.15 * 5 = 1.0 for item 5. The step
        // fits exactly six items; a seventh would ask for 1.15.
        cell->setBackgroundColor(Color::hex(0xFF6A3D).withAlpha(0.25 + 0.15 * ip.item()));
        cell->layer().cornerRadius = 6;
        return cell;
    }
};

std::shared_ptr<Label> label(Rect f, const std::string& text, Font font, Color color = Color::black()) {
    auto l = Label::create(f);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    return l;
}

// The kit's widget set on one panel (320 x 440 points).
struct WidgetSet {
    // Only the root and the title are kept as members for the tests: the root to draw, the title
    // to be moved. The other views are held through the root, and the two data sources live as
    // long as the set does.
    std::shared_ptr<View> root;
    std::shared_ptr<Label> title;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<Tiles> tiles = std::make_shared<Tiles>();

    explicit WidgetSet(const std::string& artDir) {
        // The test's own picture first, then the app's drawings (an SVG rendered by the loader).
        render::PictureLoader::shared().setImageDirectories(
            {artDir, std::string(std::getenv("KORVEL_SOURCE_DIR")) + "/resources/images"});
        root = View::create({0, 0, 320, 440});
        root->setBackgroundColor(Color::rgb(244, 244, 246));

        title = label({12, 8, 296, 26}, "控件一览 Widgets", Font::boldSystem(18));
        root->addSubview(title);
        // The text is too long on purpose of the two-line limit: 27 glyphs as wide as the 13-point
        // font need about 351 points, while two lines of 160 give 320.
        auto wrap = label({12, 36, 160, 40}, "主播正在直播，快来围观吧！今晚八点不见不散，记得点关注", Font::system(13), Color::darkGray());
        wrap->setNumberOfLines(2);
        wrap->setLineBreakMode(LineBreakMode::WordWrap);
        root->addSubview(wrap);
        AttributedString runs("主播", Font::boldSystem(14), Color::hex(0xFF6A3D));
        runs.append(" 在线 ", Font::system(12), Color::gray());
        runs.append("1.2万", Font::boldSystem(14), Color{0, 0.48, 1, 1});
        auto rich = Label::create({176, 36, 132, 20});
        rich->setAttributedText(runs);
        rich->setTextAlignment(TextAlignment::Right);
        root->addSubview(rich);
        // White text on a nearly white panel: the coloured stroke is what makes the word readable.
        auto outlined = label({200, 56, 108, 20}, "LIVE", Font::boldSystem(15), Color::whiteColor());
        outlined->strokeWidth = 1.5;
        outlined->strokeColor = Color::hex(0xE0245E);
        outlined->setTextAlignment(TextAlignment::Center);
        root->addSubview(outlined);

        auto follow = Button::create(Rect{12, 84, 90, 32});
        follow->setTitle("关注");
        follow->setTitle("已关注", StateSelected);
        follow->setBackgroundColor(Color::hex(0xFF6A3D));
        follow->layer().cornerRadius = 16;
        // Has the same two titles as the button before it, so the pair shows how the selected
        // state alone switches title and colour.
        auto followed = Button::create(Rect{112, 84, 90, 32});
        followed->setTitle("关注");
        followed->setTitle("已关注", StateSelected);
        followed->setTitleColor(Color::gray(), StateSelected);
        followed->setSelected(true);
        followed->layer().borderWidth = 1;
        followed->layer().borderColor = Color::lightGray();
        followed->layer().cornerRadius = 16;
        auto system = Button::create(ButtonType::System);
        system->setFrame({212, 84, 96, 32});
        system->setTitle("取消");
        system->setEnabled(false);
        system->setTitleColor(Color::lightGray(), StateDisabled);
        for (auto& b : {follow, followed, system}) root->addSubview(b);

        // The 96-pixel @2x picture is 48 points wide and fills this frame exactly. A radius of 24,
        // half the side, makes it a circle, and clipping is needed for the corners to cut the
        // picture itself.
        auto art = std::make_shared<ImageView>(Image::named("avatar"));
        art->setFrame({12, 126, 48, 48});
        art->layer().cornerRadius = 24;
        art->setClipsToBounds(true);
        auto missing = std::make_shared<ImageView>(Image::named("not_drawn"));
        missing->setFrame({70, 126, 60, 48});
        auto drawing = std::make_shared<ImageView>(Image::named("ic_room_present"));
        drawing->setFrame({138, 130, 40, 40});
        root->addSubview(art);
        root->addSubview(missing);
        root->addSubview(drawing);

        auto card = View::create({190, 126, 118, 48});
        card->setBackgroundColor(Color::whiteColor());
        card->layer().cornerRadius = 8;
        card->layer().shadowOpacity = 0.3;
        card->layer().shadowOffset = {0, 2};
        card->layer().shadowRadius = 4;
        card->addSubview(label({10, 4, 98, 20}, "卡片", Font::system(14)));
        auto badge = label({60, 24, 50, 18}, "热", Font::boldSystem(12), Color::whiteColor());
        badge->setBackgroundColor(Color::hex(0xE0245E));
        badge->setTextAlignment(TextAlignment::Center);
        badge->layer().cornerRadius = 4;
        // The frame was given before the turn, while it still describes the plain upright
        // rectangle.
        badge->setTransform(AffineTransform::rotation(-0.2));
        card->addSubview(badge);
        root->addSubview(card);

        auto empty = TextField::create({12, 184, 144, 32});
        empty->borderStyle = BorderStyle::RoundedRect;
        empty->placeholder = "请输入房间号";
        empty->font = Font::system(14);
        // Same style and font as the empty field, so the two differ in showing a placeholder or
        // real text.
        auto filled = TextField::create({164, 184, 144, 32});
        filled->borderStyle = BorderStyle::RoundedRect;
        filled->setText("korvel 2024");
        filled->font = Font::system(14);
        root->addSubview(empty);
        root->addSubview(filled);

        auto off = Switch::create();
        off->setFrame({12, 226, 0, 0});
        auto on = Switch::create();
        on->setFrame({72, 226, 0, 0});
        on->setOn(true);
        auto slider = Slider::create({134, 226, 174, 31});
        slider->setValue(0.3);
        root->addSubview(off);
        root->addSubview(on);
        root->addSubview(slider);

        auto segments = SegmentedControl::create({"热门", "最新", "关注"});
        segments->setFrame({12, 268, 200, 28});
        // Segments and pages count from zero: this selects "最新", and page 1 below is the second of
        // four dots.
        segments->setSelectedSegmentIndex(1);
        auto dots = PageControl::create({220, 268, 60, 28});
        dots->setNumberOfPages(4);
        dots->setCurrentPage(1);
        dots->pageIndicatorTintColor = Color::lightGray();
        dots->currentPageIndicatorTintColor = Color::hex(0xFF6A3D);
        auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
        // Placed by its centre: 282 is the middle of the row that the segments and dots fill from
        // 268 to 296.
        spinner->setCenter({296, 282});
        spinner->startAnimating();
        auto faded = label({12, 298, 200, 12}, "半透明 alpha 0.4", Font::system(10));
        faded->setAlpha(0.4);
        for (std::shared_ptr<View> v : std::initializer_list<std::shared_ptr<View>>{segments, dots, spinner, faded})
            root->addSubview(v);

        auto table = TableView::create({12, 312, 180, 116});
        // Three rows of 44 make 132 points in a table 116 high, so the last row, the one with the
        // checkmark, is cut by 16 points. Clipping keeps it inside the rounded frame.
        table->rowHeight = 44;
        table->setDataSource(rows);
        table->reloadData();
        table->layer().cornerRadius = 6;
        table->setClipsToBounds(true);
        root->addSubview(table);

        FlowLayout flow;
        // Two columns fill the width exactly, 50 + 8 + 50 = 108, so six tiles make three rows at y
        // 0, 58 and 116. The third starts right at the bottom edge of the 116-point grid and is
        // out of sight until the grid scrolls.
        flow.itemSize = {50, 50};
        flow.minimumInteritemSpacing = 8;
        flow.minimumLineSpacing = 8;
        auto grid = CollectionView::create({200, 312, 108, 116}, flow);
        grid->setDataSource(tiles);
        grid->reloadData();
        grid->setClipsToBounds(true);
        root->addSubview(grid);
        root->layoutIfNeeded();
        // Scrolled after the first layout, so the grid has to bring in cells for the new place. It
        // now shows 20 to 136: the lower 30 points of the first row, the whole second and the top
        // 20 of the third.
        grid->setContentOffset({0, 20});  // the third row peeks in: only visible cells exist
    }
};

// A round avatar picture made here, so the reference does not depend on shipped art.
void writeAvatar(const std::string& dir) {
    // Red runs from 60 to 155 across and green from 120 to 167 down, so both stay within a byte
    // and a misplaced or mirrored picture shows. The @2x in the file name makes the 96 pixels
    // count as 48 points.
    render::Bitmap b(96, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            b.set(x, y, {(uint8_t)(60 + x), (uint8_t)(120 + y / 2), 200, 255});
    b.writePng(dir + "/avatar@2x.png");
}

class SnapshotReferenceTest : public UiTest {
protected:
    // The loader is shared by the process, so its folders and loaded pictures are dropped here;
    // otherwise the next test could find this test's avatar.
    void TearDown() override {
        render::PictureLoader::shared().setImageDirectory("");
        render::PictureLoader::shared().clear();
        UiTest::TearDown();
    }
};

}  // namespace

TEST_F(SnapshotReferenceTest, WidgetSetMatchesItsReference) {
    testsupport::TempDir art;
    // The avatar has to be on disk before the set is built, because the set looks its pictures up
    // by name while it is made.
    writeAvatar(art.path());
    WidgetSet set(art.path());
    EXPECT_SNAPSHOT(*set.root, "widgets");
}

// Checks the comparison itself: the title moves 3 points, 6 pixels at two pixels a point, and the
// stored reference must no longer match. The check is called directly because a failure is the
// expected result, and its pictures go to a folder of the test's own.
TEST_F(SnapshotReferenceTest, AMovedViewFailsTheComparisonAndLeavesAPictureAndADiff) {
    testsupport::TempDir art;
    writeAvatar(art.path());
    WidgetSet set(art.path());
    set.title->setFrame(set.title->frame().offsetBy(3, 0));
    testsupport::TempDir out(false);
    render::ReferenceCheck check =
        render::checkAgainstReference(renderView(*set.root), snapshotref::referencePath("widgets"), out.path());
    ASSERT_FALSE(check.ok);
    // This wording tells a real difference from a missing reference, which fails too.
    EXPECT_NE(check.message.find("pixels differ"), std::string::npos) << check.message;
    // Both files must read back as PNGs. The diff is asserted first because the loops below read
    // through it.
    auto diff = render::Bitmap::readPng(check.diffPath);
    ASSERT_TRUE(diff);
    ASSERT_TRUE(render::Bitmap::readPng(check.actualPath));
    // Red where the title was and is; the untouched table below stays grey.
    int redInTitle = 0, redElsewhere = 0;
    // The picture has two pixels a point, so row 72 is y 36: below the title, which ends at 34,
    // and where the wrapped label starts. Only exact pure red counts as a marked difference.
    for (int y = 0; y < diff->height(); ++y)
        for (int x = 0; x < diff->width(); ++x)
            if (diff->at(x, y) == render::Rgba{255, 0, 0, 255}) ++(y < 2 * 36 ? redInTitle : redElsewhere);
    // A lower bound and not an exact number, since the count depends on how the glyphs are drawn.
    // The zero below is exact: a single marked pixel outside the title means the move disturbed
    // something else.
    EXPECT_GT(redInTitle, 100);
    EXPECT_EQ(redElsewhere, 0);
}

// A reference that does not exist must count as a failure, or a new snapshot test would pass
// without comparing anything. The message has to name the variable that stores references, and the
// drawn picture is kept so that it can be looked at first.
TEST_F(SnapshotReferenceTest, AMissingReferenceFailsAndKeepsTheActualPicture) {
    testsupport::TempDir out(false);
    auto v = View::create({0, 0, 10, 10});
    v->setBackgroundColor(Color::red());
    render::ReferenceCheck check = render::checkAgainstReference(renderView(*v), out.file("none.png"), out.path());
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.message.find("KORVEL_UPDATE_SNAPSHOTS"), std::string::npos);
    EXPECT_TRUE(render::Bitmap::readPng(check.actualPath));
}
