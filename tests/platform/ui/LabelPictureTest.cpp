// Labels painted from their kept pictures give the very pixels their text drawn directly
// gives, wherever they sit; a picture follows a change of its label and goes with it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "UiTestFixture.h"
#include "platform/ui/Label.h"
#include "platform/ui/render/Bitmap.h"
#include "platform/ui/render/LabelPicture.h"
#include "platform/ui/render/PictureLoader.h"
#include "platform/ui/render/Snapshot.h"
#include "support/TempDir.h"

using namespace ui;
using render::Bitmap;
using render::LabelPicture;

namespace {

// Lists differing pixels for a failure message, row by row. Every difference is counted but only
// the first five places are written out, so seven differing pixels give "7 pixels differ:" and
// five coordinates. The loops run over the size of a and read b at the same places, so both
// bitmaps must have the same size.
std::string firstDiff(const Bitmap& a, const Bitmap& b) {
    int n = 0;
    std::string where;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.word(x, y) != b.word(x, y)) {
                if (n++ < 5) where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
    return std::to_string(n) + " pixels differ:" + where;
}

class LabelPictureTest : public UiTest {
protected:
    // The switch and the loader are shared by the whole process. The switch goes back on here so
    // that a test which stops while it is off does not change how the next one draws.
    void TearDown() override {
        LabelPicture::setEnabled(true);
        render::PictureLoader::shared().clear();
        UiTest::TearDown();
    }

    // Makes a 12 x 8 picture whose red grows by 20 a column up to 220 and whose blue grows by 30 a
    // row up to 210, so a shifted or flipped copy shows. The right half has alpha 140 and must
    // blend with what lies under it. The PNG goes through a file, and its bytes are read back in
    // binary mode to make the image.
    ImagePtr badge() {
        Bitmap art(12, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) art.set(x, y, {uint8_t(20 * x), 90, uint8_t(30 * y), uint8_t(x < 6 ? 255 : 140)});
        const std::string path = dir_.file("badge.png");
        art.writePng(path);
        std::ifstream in(path, std::ios::binary);
        return Image::withData({std::istreambuf_iterator<char>(in), {}});
    }

    // A chat-like page: lines of mixed text and a picture, in a list that clips, some in a
    // half-transparent panel, placed on fractions of a point.
    std::shared_ptr<View> page(double shift) {
        auto root = View::create({0, 0, 260, 210});
        root->setBackgroundColor(Color::rgb(240, 240, 244));
        // With shift 0 the clip starts at y 4, on a whole pixel at either scale. With shift 0.5 it
        // starts at 4.5, which is half a pixel at scale 1 but pixel 9 at scale 2.
        auto list = View::create({3, 4 + shift, 240, 150});  // a clip on a fraction: drawn directly
        list->layer().masksToBounds = true;
        list->setBackgroundColor(Color::whiteColor());
        root->addSubview(list);
        for (int i = 0; i < 4; ++i) {
            auto line = Label::create({12 + shift, 6 + i * 36.8 + shift * i, 210, 34});
            line->setNumberOfLines(0);
            line->setLineBreakMode(LineBreakMode::WordWrap);
            line->setBackgroundColor(Color::whiteColor());
            AttributedString text;
            if (i == 3) text.appendAttachment(badge(), {0, -2, 18, 12});  // drawn directly
            text.append("观众" + std::to_string(i) + "：", Font::system(13), Color::rgb(90, 120, 200));
            text.append(" 主播晚上好 this wraps onto a second line " + std::to_string(i), Font::system(14), Color::black());
            line->setAttributedText(text);
            list->addSubview(line);
        }
        auto panel = View::create({20.4, 160.6, 200, 40});
        panel->setAlpha(0.7);
        root->addSubview(panel);
        // Offsets add up through the parents: 20.4 + 5.3 puts the title at x 25.7 in the root. Its
        // half-transparent shadow is also blended through the panel's alpha.
        auto title = Label::create({5.3, 3, 180, 30});
        title->setText("直播间 Room 10001");
        title->setTextAlignment(TextAlignment::Center);
        title->shadowColor = Color::rgb(0, 0, 0, 0.5);
        title->setFont(Font::boldSystem(16));
        panel->addSubview(title);
        auto loose = Label::create({230.5, 170, 28.2, 20});  // clipped by nothing, on half a point
        loose->setText("666");
        loose->highlighted = true;
        loose->highlightedTextColor = Color::rgb(255, 0, 0);
        root->addSubview(loose);
        return root;
    }

    testsupport::TempDir dir_;
};

TEST_F(LabelPictureTest, KeptPicturesGiveTheDirectPixelsAtEveryPlaceAndScale) {
    for (double scale : {1.0, 2.0})
        for (double shift : {0.0, 0.25, 0.5, 0.3}) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " shift " + std::to_string(shift));
            // A new page for each scale and shift, so its labels have no pictures yet and the
            // first render with pictures on has to make them.
            auto root = page(shift);
            SnapshotOptions options{scale, Color::black()};
            LabelPicture::setEnabled(false);
            const Bitmap direct = renderView(*root, options);
            LabelPicture::setEnabled(true);
            // The counts are running totals, so only their differences matter. This one is taken
            // after the direct render, which leaves that render out of the comparison.
            const auto before = LabelPicture::counts();
            const Bitmap made = renderView(*root, options);
            const auto between = LabelPicture::counts();
            const Bitmap reused = renderView(*root, options);
            const auto after = LabelPicture::counts();
            EXPECT_GT(between.made, before.made);
            EXPECT_EQ(after.made, between.made) << "nothing changed: nothing is made again";
            EXPECT_GT(after.painted, between.painted);
            EXPECT_TRUE(made.pixels() == direct.pixels()) << firstDiff(made, direct);
            EXPECT_TRUE(reused.pixels() == direct.pixels());
        }
}

TEST_F(LabelPictureTest, APictureFollowsItsLabelsChangesAndGoesWithIt) {
    auto root = View::create({0, 0, 200, 60});
    root->setBackgroundColor(Color::whiteColor());
    auto label = Label::create({10, 10, 180, 40});
    label->setText("第一行");
    root->addSubview(label);
    // Other labels may already hold pictures, so the end of the test compares with this amount and
    // not with zero.
    const size_t heldBefore = LabelPicture::counts().bytes;
    renderView(*root);
    EXPECT_GT(LabelPicture::counts().bytes, heldBefore);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes pile up: each one is applied to the label as the earlier ones left it. The last
    // keeps the 40 x 40 size and moves the label by half a point, so only its place differs from
    // the step before.
    const Change changes[] = {
        {"text", [&] { label->setText("第二行"); }},
        {"colour", [&] { label->setTextColor(Color::rgb(200, 0, 0)); }},
        {"font", [&] { label->setFont(Font::system(12)); }},
        {"size", [&] { label->setFrame({10, 10, 40, 40}); }},
        {"alignment", [&] { label->setTextAlignment(TextAlignment::Right); }},
        {"place within a pixel", [&] { label->setFrame({10.5, 10, 40, 40}); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        // The kept render comes first, straight after the change, so a picture still showing the
        // old look would differ from the direct one.
        const Bitmap kept = renderView(*root);
        LabelPicture::setEnabled(false);
        const Bitmap direct = renderView(*root);
        LabelPicture::setEnabled(true);
        EXPECT_TRUE(kept.pixels() == direct.pixels());
    }
    // The superview and this test both share the label. Both must let go before it is destroyed;
    // the changes above captured the variable by reference and hold no share of their own.
    label->removeFromSuperview();
    label.reset();
    EXPECT_EQ(LabelPicture::counts().bytes, heldBefore) << "the picture goes with its label";
}

}  // namespace
