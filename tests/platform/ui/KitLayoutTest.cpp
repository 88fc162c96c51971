// Layout of the kit's controls as pages meet them: labels of several lines, buttons with
// title insets, pictures known only by their art.
#include <filesystem>
#include <fstream>

#include "UiTestFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/render/PictureLoader.h"
#include "platform/ui/render/Snapshot.h"
#include "support/TempDir.h"

using namespace ui;

namespace {

std::string lineText(const TextLine& line) {
    std::string out;
    for (const auto& run : line.runs) out += run.text;
    return out;
}

}  // namespace

TEST_F(UiTest, LabelOfSeveralLinesWrapsByWordsThenTruncatesItsLastLine) {
    // 10-point ASCII is 5.5 points a glyph: "ab cd" is 27.5 wide, so 30 points hold one pair.
    struct Case {
        int lines;
        std::vector<std::string> shown;
        bool truncated;
    } cases[] = {
        {0, {"ab cd", "ef gh", "ij"}, false},
        {3, {"ab cd", "ef gh", "ij"}, false},
        {2, {"ab cd", "ef \u2026"}, true},
        {1, {"ab \u2026"}, true},
    };
    for (const auto& c : cases) {
        auto label = Label::create();
        label->setFont(Font::system(10));
        label->setNumberOfLines(c.lines);
        label->setText("ab cd ef gh ij");
        label->setFrame({0, 0, 30, 100});
        ASSERT_EQ(label->lineBreakMode(), LineBreakMode::TruncateTail);  // the default
        TextLayout l = label->textLayout();
        std::vector<std::string> shown;
        for (const auto& line : l.lines) shown.push_back(lineText(line));
        EXPECT_EQ(shown, c.shown) << c.lines << " lines";
        EXPECT_EQ(l.truncated, c.truncated) << c.lines << " lines";
    }
    // Chinese breaks anywhere: a 40-point label of 10-point glyphs holds four a line.
    auto label = Label::create();
    label->setFont(Font::system(10));
    label->setNumberOfLines(0);
    label->setText("获得烟花奖励十个金币");
    label->setFrame({0, 0, 40, 100});
    EXPECT_EQ(label->textLayout().lines.size(), 3u);
    EXPECT_NEAR(label->sizeThatFits({40, 0}).height, 36, 1e-6);
}

TEST_F(UiTest, ButtonInsetsMoveTheTitleAndKeepItsWidth) {
    struct Case {
        ContentHorizontalAlignment alignment;
        EdgeInsets insets;
        double x, y;  // where the 30 x 18 title lands in a 100 x 40 button
    } cases[] = {
        {ContentHorizontalAlignment::Left, {0, 10, 0, 0}, 10, 11},
        {ContentHorizontalAlignment::Center, {0, 10, 0, 0}, 40, 11},
        {ContentHorizontalAlignment::Center, {6, -10, 0, 10}, 25, 14},
        {ContentHorizontalAlignment::Right, {0, 0, 0, 8}, 62, 11},
    };
    for (const auto& c : cases) {
        auto button = Button::create(Rect{0, 0, 100, 40});
        button->setTitle("软解");
        button->contentHorizontalAlignment = c.alignment;
        button->titleEdgeInsets = c.insets;
        button->layoutIfNeeded();
        const Rect f = button->titleLabel()->frame();
        EXPECT_NEAR(f.x(), c.x, 1e-6);
        EXPECT_NEAR(f.y(), c.y, 1e-6);
        EXPECT_NEAR(f.width(), 30, 1e-6);
        EXPECT_FALSE(button->titleLabel()->textLayout().truncated);
    }
    // A tight button: the title beside a 15-point picture keeps its width past the inset.
    Image::registerSize("probe_box", {15, 15});
    auto tight = Button::create(Rect{0, 0, 60, 30});
    tight->setImage(Image::named("probe_box"));
    tight->setTitle("硬解");
    tight->contentHorizontalAlignment = ContentHorizontalAlignment::Left;
    tight->titleEdgeInsets = {0, 10, 0, 0};
    tight->layoutIfNeeded();
    EXPECT_NEAR(tight->imageView()->frame().x(), 0, 1e-6);
    EXPECT_NEAR(tight->titleLabel()->frame().x(), 25, 1e-6);
    EXPECT_NEAR(tight->titleLabel()->frame().width(), 30, 1e-6);
    EXPECT_FALSE(tight->titleLabel()->textLayout().truncated);
}

TEST_F(UiTest, PictureWithoutARegisteredSizeDrawsAtItsOwnSize) {
    testsupport::TempDir dir;
    std::ofstream(dir.file("probe_face.svg"))
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="16"><rect width="24" height="16" fill="#FF0000"/></svg>)";
    auto& loader = render::PictureLoader::shared();
    loader.setImageDirectories({dir.path()});
    struct Reset {
        ~Reset() {
            render::PictureLoader::shared().setImageDirectory("");
            render::PictureLoader::shared().clear();
        }
    } reset;
    if (!render::PictureLoader::canRenderSvg()) GTEST_SKIP() << "built without an SVG renderer";

    EXPECT_EQ(Image::named("probe_face")->size(), (Size{24, 16}));
    EXPECT_EQ(Image::named("probe_face.png")->size(), (Size{24, 16}));
    EXPECT_EQ(Image::named("probe_nothing")->size(), (Size{0, 0}));  // no art: nothing to size
    Image::registerSize("probe_face", {8, 8});
    EXPECT_EQ(Image::named("probe_face")->size(), (Size{8, 8}));  // a registered size still wins
    Image::registerSize("probe_face", {0, 0});

    // An emoji-like cell: aspect-fit picture in a 40-point button with 10-point content insets.
    auto root = View::create({0, 0, 40, 40});
    root->setBackgroundColor(Color::whiteColor());
    auto button = Button::create(Rect{0, 0, 40, 40});
    button->contentEdgeInsets = {10, 10, 10, 10};
    button->imageView()->setContentMode(ContentMode::ScaleAspectFit);
    auto face = Image::named("probe_face_cell");
    std::filesystem::copy_file(dir.file("probe_face.svg"), dir.file("probe_face_cell.svg"));
    loader.clear();
    face = Image::named("probe_face_cell");
    button->setImage(face);
    root->addSubview(button);
    root->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame(), (Rect{10, 12, 20, 16}));  // shrunk to the content's width
    render::Bitmap b = renderView(*root, SnapshotOptions{1, std::nullopt});
    auto red = [&](int x, int y) {
        auto c = b.at(x, y);
        return c.r > 200 && c.g < 60 && c.b < 60;
    };
    EXPECT_TRUE(red(20, 20));
    EXPECT_TRUE(red(11, 14));
    EXPECT_FALSE(red(5, 20));
}
