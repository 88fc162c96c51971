#include "UiTestFixture.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

using namespace ui;

// A room tile: icon row at the bottom, sized from the tile's height; the viewer count is
// exactly as wide as its text and the other views are placed relative to it.
TEST_F(UiTest, SiblingConstraintsMatchHandComputedFrames) {
    auto tile = View::create({0, 0, 160, 100});
    auto cover = ImageView::create();
    auto title = Label::create();
    auto icon = ImageView::create();
    auto viewers = ImageView::create();
    auto count = Label::create();
    auto name = Label::create();
    for (auto v : std::vector<ViewPtr>{cover, title, icon, viewers, count, name}) tile->addSubview(v);
    count->setFont(Font::system(10));
    count->setText("1.2万");  // three ASCII glyphs at 5.5 and one CJK glyph at 10

    make(icon).left().bottom().equalTo(tile);
    make(icon).width().height().equalTo(heightOf(tile)).multipliedBy(0.12);
    make(title).left().right().equalTo(tile);
    make(title).bottom().equalTo(topOf(icon));
    make(title).height().equalTo(icon);
    make(cover).left().top().right().equalTo(tile);
    make(cover).bottom().equalTo(topOf(title));
    make(count).right().equalTo(tile);
    make(count).centerY().height().equalTo(icon);
    make(viewers).right().equalTo(leftOf(count));
    make(viewers).centerY().size().equalTo(icon);
    make(name).left().equalTo(rightOf(icon));
    make(name).right().equalTo(leftOf(viewers));
    make(name).top().bottom().equalTo(icon);
    tile->layoutIfNeeded();

    EXPECT_RECT(icon->frame(), 0, 88, 12, 12);
    EXPECT_RECT(title->frame(), 0, 76, 160, 12);
    EXPECT_RECT(cover->frame(), 0, 0, 160, 76);
    EXPECT_RECT(count->frame(), 133.5, 88, 26.5, 12);
    EXPECT_RECT(viewers->frame(), 121.5, 88, 12, 12);
    EXPECT_RECT(name->frame(), 12, 88, 109.5, 12);

    // Re-filling the tile: the label is measured again and the constraints remade.
    count->setText("9876");
    remakeConstraints(count, [&](ConstraintMaker& m) {
        m.right().equalTo(tile).offset(-2);
        m.centerY().height().equalTo(icon);
    });
    tile->layoutIfNeeded();
    EXPECT_RECT(count->frame(), 136, 88, 22, 12);
    EXPECT_RECT(viewers->frame(), 124, 88, 12, 12);

    // Update replaces only the constraint of that attribute.
    update(count).width().equalTo(40);
    tile->layoutIfNeeded();
    EXPECT_RECT(count->frame(), 118, 88, 40, 12);
    EXPECT_EQ(count->constraints().size(), 4u);
}

TEST_F(UiTest, ConstraintsOnInsetsCentresAndInequalities) {
    auto root = View::create({0, 0, 400, 300});
    auto panel = View::create();
    auto badge = View::create();
    auto capped = Label::create();
    root->addSubview(panel);
    root->addSubview(badge);
    root->addSubview(capped);
    make(panel).edges().equalTo(root).insets({10, 20, 30, 40});
    make(badge).center().equalTo(panel);
    make(badge).size().equalTo(Size{50, 20});
    capped->setText(std::string(100, 'x'));  // 550 wide unconstrained
    make(capped).left().top().equalTo(root);
    make(capped).width().lessThanOrEqualTo(widthOf(root)).multipliedBy(0.5);
    root->layoutIfNeeded();
    EXPECT_RECT(panel->frame(), 20, 10, 340, 260);
    EXPECT_RECT(badge->frame(), 165, 130, 50, 20);
    EXPECT_RECT(capped->frame(), 0, 0, 200, 17 * 1.2);
}

// A target that is destroyed is ignored instead of dangling.
TEST_F(UiTest, ConstraintToDestroyedViewIsIgnored) {
    auto root = View::create({0, 0, 100, 100});
    auto a = View::create({5, 5, 10, 10});
    root->addSubview(a);
    {
        auto gone = View::create({50, 0, 10, 10});
        root->addSubview(gone);
        make(a).left().equalTo(rightOf(gone));
        gone->removeFromSuperview();
    }
    root->layoutIfNeeded();
    EXPECT_RECT(a->frame(), 5, 5, 10, 10);
}

TEST_F(UiTest, TextMeasureWrapsAndTruncates) {
    struct Case {
        const char* text;
        double size, maxWidth;
        int lines;
        double width, height;
    } cases[] = {
        {"abcd", 10, 1000, 0, 22, 12},            // ASCII 0.55 × size
        {"中文", 10, 1000, 0, 20, 12},            // CJK as wide as the size
        {"ab cd ef", 10, 20, 0, 11, 36},          // words wrap whole
        {"ab cd ef", 10, 20, 2, 15.5, 24},        // two lines, the last one "c…"
        {"一二三四五", 10, 25, 0, 20, 36},          // CJK breaks anywhere
        {"a\nbb", 10, 1000, 0, 11, 24},           // explicit line breaks
    };
    for (auto& c : cases) {
        auto l = TextMeasure::layout(AttributedString(c.text), Font::system(c.size), Color::black(), c.maxWidth,
                                     c.lines, LineBreakMode::WordWrap);
        EXPECT_NEAR(l.size.width, c.width, 1e-6) << c.text;
        EXPECT_NEAR(l.size.height, c.height, 1e-6) << c.text;
    }
    // Bounded height keeps the lines that fit, like the app's single-line measure.
    EXPECT_NEAR(TextMeasure::size("ab cd ef", Font::system(10), {30, 20}).height, 12, 1e-6);
}

TEST_F(UiTest, AutoresizingKeepsRelativePlace) {
    auto parent = View::create({0, 0, 200, 100});
    auto centred = View::create({50, 25, 100, 50});
    centred->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    auto filling = View::create({0, 0, 200, 100});
    filling->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    parent->addSubview(centred);
    parent->addSubview(filling);
    parent->setFrame({0, 0, 400, 300});
    EXPECT_RECT(centred->frame(), 150, 125, 100, 50);
    EXPECT_RECT(filling->frame(), 0, 0, 400, 300);
}
