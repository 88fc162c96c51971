// What the renderer draws, checked pixel by pixel on small trees: geometry, clipping,
// transforms, alpha, pictures (found, missing, undecodable), the player's frame, text.
#include <filesystem>
#include <fstream>

#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "UiTestFixture.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/PageSnapshots.h"
#include "platform/ui/render/PictureLoader.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/Snapshot.h"
#include "platform/ui/render/SnapshotCompare.h"
#include "platform/ui/render/TextPainter.h"
#include "platform/ui/render/VideoSurfaceView.h"
#include "support/TempDir.h"

using namespace ui;
using render::Bitmap;
using render::Rgba;

namespace {

const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};
const Color kBlueColor{0, 0, 1, 1};

// The colour at a point (in points) of a picture drawn at scale 1.
Rgba at(const Bitmap& b, double x, double y) { return b.at((int)x, (int)y); }

bool near(Rgba a, Rgba b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

std::string str(Rgba c) {
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

std::shared_ptr<View> box(Rect f, Color c) {
    auto v = View::create(f);
    v->setBackgroundColor(c);
    return v;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts pixels that are not the background inside a rectangle (in pixels).
int ink(const Bitmap& b, Rect r, Rgba background) {
    int n = 0;
    for (int y = (int)r.minY(); y < (int)r.maxY(); ++y)
        for (int x = (int)r.minX(); x < (int)r.maxX(); ++x)
            if (!near(b.at(x, y), background, 24)) ++n;
    return n;
}

class SnapshotTest : public UiTest {
protected:
    void TearDown() override {
        render::PictureLoader::shared().setImageDirectory("");
        render::PictureLoader::shared().clear();
        UiTest::TearDown();
    }
    SnapshotOptions one{1, std::nullopt};
};

}  // namespace

TEST_F(SnapshotTest, TreeGeometryClippingTransformsAndAlpha) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>()> build;  // a 100 x 100 root
        std::vector<std::pair<Point, Rgba>> expect;
    };
    std::vector<Case> cases = {
        {"subview at its frame, root bounds origin scrolls",
         [] {
             auto root = View::create({0, 0, 100, 100});
             root->setBounds({10, 0, 100, 100});
             root->addSubview(box({20, 20, 30, 30}, Color::red()));
             return root;
         },
         {{{15, 25}, kRed}, {{45, 25}, kClear}, {{5, 25}, kClear}}},
        {"hidden and transparent views are skipped",
         [] {
             auto root = View::create({0, 0, 100, 100});
             auto a = box({0, 0, 50, 50}, Color::red());
             a->setHidden(true);
             auto b = box({50, 0, 50, 50}, Color::red());
             b->setAlpha(0);
             root->addSubview(a);
             root->addSubview(b);
             return root;
         },
         {{{25, 25}, kClear}, {{75, 25}, kClear}}},
        {"alpha blends the whole subtree once",
         [] {
             auto root = box({0, 0, 100, 100}, Color::whiteColor());
             auto half = box({0, 0, 100, 100}, Color::red());
             half->setAlpha(0.5);
             half->addSubview(box({0, 0, 50, 100}, Color::red()));  // overlap must not darken
             root->addSubview(half);
             return root;
         },
         {{{25, 50}, {255, 128, 128, 255}}, {{75, 50}, {255, 128, 128, 255}}}},
        {"clipping with a corner radius cuts corners and overflowing subviews",
         [] {
             auto root = View::create({0, 0, 100, 100});
             auto clip = box({10, 10, 80, 80}, kBlueColor);
             clip->layer().cornerRadius = 20;
             clip->setClipsToBounds(true);
             clip->addSubview(box({60, 60, 60, 60}, Color::red()));
             root->addSubview(clip);
             return root;
         },
         {{{12, 12}, kClear}, {{50, 50}, kBlue}, {{80, 70}, kRed}, {{95, 95}, kClear}}},
        {"unclipped subviews overflow their parent",
         [] {
             auto root = View::create({0, 0, 100, 100});
             auto parent = box({0, 0, 50, 50}, kBlueColor);
             parent->addSubview(box({40, 40, 40, 40}, Color::red()));
             root->addSubview(parent);
             return root;
         },
         {{{70, 70}, kRed}, {{25, 25}, kBlue}}},
        {"transform applies about the centre",
         [] {
             auto root = View::create({0, 0, 100, 100});
             auto v = box({40, 40, 20, 20}, Color::red());
             v->setTransform(AffineTransform::scale(3, 0.5));
             root->addSubview(v);
             return root;
         },
         {{{22, 50}, kRed}, {{78, 50}, kRed}, {{50, 43}, kClear}, {{15, 50}, kClear}}},
        {"z position reorders siblings",
         [] {
             auto root = View::create({0, 0, 100, 100});
             auto front = box({0, 0, 100, 100}, Color::red());
             front->layer().zPosition = 1;
             root->addSubview(front);
             root->addSubview(box({0, 0, 100, 100}, kBlueColor));
             return root;
         },
         {{{50, 50}, kRed}}},
        {"border drawn over the subviews, inside the bounds",
         [] {
             auto root = View::create({0, 0, 100, 100});
             auto v = box({0, 0, 100, 100}, Color::whiteColor());
             v->layer().borderWidth = 4;
             v->layer().borderColor = kBlueColor;
             v->addSubview(box({0, 0, 100, 100}, Color::red()));
             root->addSubview(v);
             return root;
         },
         {{{1, 50}, kBlue}, {{5, 50}, kRed}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = c.build();
        Bitmap b = renderView(*root, one);
        ASSERT_EQ(b.width(), 100);
        for (auto& [p, want] : c.expect)
            EXPECT_TRUE(near(at(b, p.x, p.y), want)) << "at " << p.x << "," << p.y << ": " << str(at(b, p.x, p.y));
    }
}

TEST_F(SnapshotTest, DrawsAtTheScreenScaleAndWritesAPng) {
    testsupport::TempDir dir;
    auto root = box({0, 0, 30.5, 20}, Color::red());
    ASSERT_TRUE(snapshot(root, dir.file("out/root.png")));
    auto back = Bitmap::readPng(dir.file("out/root.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 61);
    EXPECT_EQ(back->height(), 40);
    EXPECT_EQ(back->at(60, 39), kRed);
    EXPECT_FALSE(snapshot(View::create({0, 0, 0, 10}), dir.file("empty.png")));
    EXPECT_FALSE(snapshot(root, "/proc/no/such/folder/x.png"));
}

TEST_F(SnapshotTest, PicturesFromTheResourceFolderBytesOrAPlaceholder) {
    testsupport::TempDir dir;
    Bitmap art(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) art.set(x, y, x < 4 ? kRed : kBlue);
    ASSERT_TRUE(art.writePng(dir.file("images/flag@2x.png")));
    render::PictureLoader::shared().setImageDirectory(dir.file("images"));

    auto root = box({0, 0, 100, 20}, Color::whiteColor());
    auto found = std::make_shared<ImageView>(Image::named("flag.png"));  // the extension is optional
    found->setFrame({0, 0, 20, 20});
    auto centred = std::make_shared<ImageView>(Image::named("flag"));
    centred->setFrame({20, 0, 20, 20});
    centred->setContentMode(ContentMode::Center);  // natural size: 8 px @2x = 4 points
    auto missing = std::make_shared<ImageView>(Image::named("no_such_art"));
    missing->setFrame({40, 0, 20, 20});
    auto bytes = std::make_shared<ImageView>(Image::withData(fileBytes(dir.file("images/flag@2x.png"))));
    bytes->setFrame({60, 0, 20, 20});
    auto junk = std::make_shared<ImageView>(Image::withData({0x89, 'P', 'N', 'G', 1, 2, 3}));
    junk->setFrame({80, 0, 20, 20});
    for (auto& v : {found, centred, missing, bytes, junk}) root->addSubview(v);

    Bitmap b = renderView(*root, one);
    EXPECT_TRUE(near(at(b, 5, 10), kRed));
    EXPECT_TRUE(near(at(b, 15, 10), kBlue));
    EXPECT_TRUE(near(at(b, 29, 10), kRed));
    EXPECT_TRUE(near(at(b, 31, 10), kBlue));
    EXPECT_TRUE(near(at(b, 25, 10), Rgba{255, 255, 255, 255}));  // outside the 4-point picture
    EXPECT_TRUE(near(at(b, 65, 10), kRed));
    EXPECT_TRUE(near(at(b, 75, 10), kBlue));
    // Missing art and bytes that do not decode both show the grey box, not nothing.
    for (double x : {42.0, 82.0}) {
        Rgba c = at(b, x, 4);
        EXPECT_TRUE(c.r < 240 && c.r > 150 && c.a == 255) << x << ": " << str(c);
    }
    // Names cannot reach outside the folder.
    EXPECT_FALSE(render::PictureLoader::shared().pictureFor(*Image::named("../images/flag")));
    EXPECT_FALSE(render::PictureLoader::shared().pictureFor(*Image::named("sub/flag")));
}

TEST_F(SnapshotTest, SvgDrawingsRenderAtTheScreenScaleFromTheFirstFolderThatHasThem) {
    if (!render::PictureLoader::canRenderSvg()) GTEST_SKIP() << "built without an SVG renderer";
    testsupport::TempDir dir;
    auto write = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(file)).parent_path());
        std::ofstream(dir.file(file)) << text;
    };
    const std::string flag =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6"><rect width="5" height="6" fill="#FF0000"/>)"
        R"(<rect x="5" width="5" height="6" fill="#0000FF"/></svg>)";
    write("a/flag.svg", flag);
    write("b/flag.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>)");
    write("b/other.svg", flag);
    write("a/broken.svg", "<svg width=");
    write("a/huge.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="90000" height="10"/>)");
    auto& loader = render::PictureLoader::shared();
    loader.setImageDirectories({dir.file("a"), dir.file("b")});

    render::Picture p = loader.pictureFor(*Image::named("flag.png"));  // a .png name finds the drawing
    ASSERT_TRUE(p);
    EXPECT_EQ(p.pixels->width(), 20);
    EXPECT_EQ(p.pixels->height(), 12);
    EXPECT_EQ(p.pointSize().width, 10);
    EXPECT_TRUE(near(p.pixels->at(4, 6), kRed));
    EXPECT_TRUE(near(p.pixels->at(15, 6), kBlue));
    EXPECT_TRUE(loader.pictureFor(*Image::named("other")));  // the second folder is searched too
    // Drawings that do not parse or are too large have no art (the placeholder is drawn).
    EXPECT_FALSE(loader.pictureFor(*Image::named("broken")));
    EXPECT_FALSE(loader.pictureFor(*Image::named("huge")));

    auto root = box({0, 0, 10, 6}, Color::whiteColor());
    auto view = std::make_shared<ImageView>(Image::named("flag"));
    view->setFrame({0, 0, 10, 6});
    root->addSubview(view);
    Bitmap b = renderView(*root, one);
    EXPECT_TRUE(near(at(b, 2, 3), kRed));
    EXPECT_TRUE(near(at(b, 8, 3), kBlue));
}

TEST_F(SnapshotTest, PlayerFrameIsDrawnWhereTheVideoSurfaceIs) {
    auto video = std::make_shared<media::VideoView>();
    video->setFrame({10, 10, 80, 40});
    video->setContentMode(media::VideoView::ContentMode::ScaleAspectFit);
    auto surface = VideoSurfaceView::create(video);
    EXPECT_EQ(surface->frame(), (Rect{10, 10, 80, 40}));

    auto root = box({0, 0, 100, 60}, Color::whiteColor());
    root->addSubview(surface);
    // Before any frame: the surface's black background.
    Bitmap before = renderView(*root, one);
    EXPECT_TRUE(near(at(before, 50, 30), {0, 0, 0, 255}));

    // A square green picture, letterboxed (aspect fit) in the 80 x 40 surface.
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_RGB24;
    f->width = 16;
    f->height = 16;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = f->data[0] + y * f->linesize[0] + x * 3;
            p[0] = 0, p[1] = 200, p[2] = 0;
        }
    video->frameStore()->update(f);
    av_frame_free(&f);

    Bitmap b = renderView(*root, one);
    EXPECT_TRUE(near(at(b, 50, 30), {0, 200, 0, 255}, 6)) << str(at(b, 50, 30));
    EXPECT_TRUE(near(at(b, 15, 30), {0, 0, 0, 255})) << "bar left of the picture";
    EXPECT_TRUE(near(at(b, 5, 30), {255, 255, 255, 255})) << "outside the surface";

    // Moving the surface moves the player's view; hiding either hides the picture.
    surface->setFrame({0, 0, 40, 40});
    EXPECT_EQ(video->frame, (media::ViewRect{0, 0, 40, 40}));
    video->setHidden(true);
    EXPECT_TRUE(near(at(renderView(*root, one), 20, 20), {255, 255, 255, 255}));
}

// Drawing into a kept picture gives the pixels of a new one, whether the page paints over
// all of it (the old pixels are left to be painted over) or not (they are cleared first).
TEST_F(SnapshotTest, AKeptPictureDrawnAgainHasTheNewPicturesPixels) {
    struct Case {
        const char* what;
        Rect page;     // the root's only subview
        Color colour;  // its background
        double root;   // the root's width
    };
    const Case cases[] = {
        {"an opaque page over all", {0, 0, 120, 80}, Color::whiteColor(), 120},
        {"an opaque page past the edges", {-4, -4, 130, 90}, Color::rgb(30, 40, 50), 120},
        {"a see-through page", {0, 0, 120, 80}, Color::rgb(255, 255, 255, 0.5), 120},
        {"a page short of an edge", {0.5, 0, 119.5, 80}, Color::whiteColor(), 120},
        {"a root on a fraction of a pixel", {0, 0, 130, 80}, Color::whiteColor(), 120.5},
    };
    for (double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
            auto root = View::create({0, 0, c.root, 80});
            auto page = box(c.page, c.colour);
            page->addSubview(box({10, 10, 30, 30}, kBlueColor));
            root->addSubview(page);
            SnapshotOptions options{scale, Color::black()};
            const Bitmap fresh = renderView(*root, options);
            Bitmap kept(fresh.width(), fresh.height(), 0x80ff00ffu);  // the last frame's leftovers
            renderView(*root, options, kept);
            EXPECT_TRUE(kept.pixels() == fresh.pixels());
        }
}

TEST_F(SnapshotTest, ChineseTextIsInkedWithinItsLabelAndRendersTheSameEveryTime) {
    auto root = box({0, 0, 200, 40}, Color::whiteColor());
    auto label = Label::create({0, 0, 200, 40});
    label->setFont(Font::system(20));
    label->setText("直播间");
    label->setTextAlignment(TextAlignment::Center);
    root->addSubview(label);
    Bitmap a = renderView(*root);
    Bitmap b = renderView(*root);
    EXPECT_TRUE(render::compare(a, b, {0, 0}).matches({0, 0}));
    // Three full-width glyphs (60 points) centred: ink in the middle band, none at the sides.
    EXPECT_GT(ink(a, {2 * 75, 0, 2 * 50, 80}, {255, 255, 255, 255}), 400);
    EXPECT_EQ(ink(a, {0, 0, 2 * 65, 80}, {255, 255, 255, 255}), 0);
    EXPECT_EQ(ink(a, {2 * 135, 0, 2 * 65, 80}, {255, 255, 255, 255}), 0);
    // Empty text draws nothing.
    label->setText("");
    EXPECT_EQ(ink(renderView(*root), {0, 0, 400, 80}, {255, 255, 255, 255}), 0);
}

// Outlined text (a flying chat line) scrolling by quarter pixels: every place is drawn where it
// is, its ink moving a quarter pixel a step, and coming back to a place draws it as before.
TEST_F(SnapshotTest, OutlinedTextFollowsItsPlaceToAQuarterPixel) {
    auto root = box({0, 0, 120, 30}, Color::whiteColor());
    auto label = Label::create({10, 5, 90, 20});
    label->setFont(Font::boldSystem(15));
    label->setText("弹幕 LIVE");
    label->setTextColor(Color::whiteColor());
    label->strokeWidth = 1.5;
    label->strokeColor = Color::hex(0xE0245E);
    root->addSubview(label);
    // Mean x of the stroke's colour weight (how far each pixel is from white, in green).
    auto centre = [&](const Bitmap& b) {
        double sum = 0, weight = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const double w = 255 - b.at(x, y).g;
                sum += w * x;
                weight += w;
            }
        return weight > 0 ? sum / weight : -1;
    };
    std::vector<Bitmap> places;
    std::vector<double> centres;
    for (int k = 0; k <= 8; ++k) {
        label->setFrame({10 + k * 0.25, 5, 90, 20});
        places.push_back(renderView(*root, one));
        centres.push_back(centre(places.back()));
    }
    for (int k = 1; k <= 8; ++k) EXPECT_NEAR(centres[k] - centres[k - 1], 0.25, 0.06) << "step " << k;
    // Whole pixels apart: the same picture moved.
    for (int y = 0; y < places[0].height(); ++y)
        for (int x = 0; x + 2 < places[0].width(); ++x)
            ASSERT_TRUE(near(places[0].at(x, y), places[8].at(x + 2, y), 1)) << x << "," << y;
    label->setFrame({10.5, 5, 90, 20});
    EXPECT_TRUE(render::compare(renderView(*root, one), places[2], {0, 0}).matches({0, 0}));
}

// Outlined text stroked ahead on the worker draws the very pixels a frame stroking it itself
// draws; a place guessed wrong within a pixel is stroked by the frame, never drawn without text.
TEST_F(SnapshotTest, OutlinedTextStrokedAheadDrawsAsStrokedInTheFrame) {
    struct Case {
        const char* name;
        double scale;
        Point place;      // the label's frame origin
        Point preparedAt; // where it is said to be going
        bool taken;
    };
    const Case cases[] = {
        {"scale 1, whole pixels", 1, {10, 5}, {10, 5}, true},
        {"scale 2, a fraction down and across", 2, {10.3, 5.3}, {10.3, 5.3}, true},
        {"another place across the same pixel row", 1, {10, 5}, {37.75, 5}, true},
        {"a place down guessed wrong", 1, {10, 5}, {10, 5.5}, false},
    };
    auto& painter = render::TextPainter::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = box({0, 0, 120, 30}, Color::rgb(40, 90, 160));
        auto label = Label::create({c.place.x, c.place.y, 100, 20});
        label->setFont(Font::boldSystem(15));
        label->setText(std::string("弹幕 主播好 ") + c.name);
        label->setTextColor(Color::whiteColor());
        label->strokeWidth = 1.5;
        label->strokeColor = Color::rgb(37, 36, 36);
        root->addSubview(label);
        const SnapshotOptions options{c.scale, std::nullopt};
        painter.dropOutlined();
        const Bitmap strokedInFrame = renderView(*root, options);
        painter.dropOutlined();
        render::prepareOutlinedLabel(*label, c.preparedAt);
        painter.waitForPrepared();
        const auto before = painter.outlinedCounts();
        const Bitmap prepared = renderView(*root, options);
        const auto after = painter.outlinedCounts();
        EXPECT_EQ(after.takenPrepared - before.takenPrepared, c.taken ? 1u : 0u);
        EXPECT_EQ(after.strokedInFrame - before.strokedInFrame, c.taken ? 0u : 1u);
        EXPECT_TRUE(prepared.pixels() == strokedInFrame.pixels());
        // Asking again for what is made already hands the worker nothing.
        render::prepareOutlinedLabel(*label, c.place);
        painter.waitForPrepared();
        renderView(*root, options);
        EXPECT_EQ(painter.outlinedCounts().takenPrepared, after.takenPrepared);
        EXPECT_EQ(painter.outlinedCounts().strokedInFrame, after.strokedInFrame);
    }
    painter.dropOutlined();
}

// A process forked once the worker runs (a death test, a spawned helper): the worker ends before
// the fork, so the child holds no half of it; the child strokes in its frames and exits cleanly.
TEST_F(SnapshotTest, AChildForkedOnceTheStrokingWorkerRunsDrawsAndExits) {
    auto root = box({0, 0, 120, 30}, Color::whiteColor());
    auto label = Label::create({10, 5, 100, 20});
    label->setFont(Font::boldSystem(15));
    label->setText("分叉之前");
    label->strokeWidth = 1.5;
    root->addSubview(label);
    auto& painter = render::TextPainter::shared();
    painter.dropOutlined();
    // The font's matches are made here first: the text library makes them on a thread pool of
    // its own, whose threads a forked child does not have, so a child that needed one would wait
    // for ever.
    renderView(*root, one);
    render::prepareOutlinedLabel(*label, {10, 5});  // the worker starts
    painter.waitForPrepared();
    EXPECT_EXIT(
        {
            alarm(10);  // a hang fails the test rather than stalling it
            label->setText("分叉之后");
            render::prepareOutlinedLabel(*label, {10, 5});
            painter.waitForPrepared();
            const auto before = painter.outlinedCounts();
            renderView(*root, one);
            std::exit(painter.outlinedCounts().strokedInFrame == before.strokedInFrame + 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    painter.dropOutlined();
}

TEST_F(SnapshotTest, ComparisonToleranceAndSizes) {
    Bitmap base(10, 10);
    for (int i = 0; i < 100; ++i) base.set(i % 10, i / 10, {100, 100, 100, 255});
    struct Case {
        const char* name;
        std::function<Bitmap()> other;
        bool matches;
    };
    std::vector<Case> cases = {
        {"identical", [&] { return base; }, true},
        {"every pixel slightly off", [&] {
             Bitmap b = base;
             for (int i = 0; i < 100; ++i) b.set(i % 10, i / 10, {106, 95, 100, 255});
             return b;
         }, true},
        {"one pixel far off", [&] {
             Bitmap b = base;
             b.set(3, 3, {255, 0, 0, 255});
             return b;
         }, false},
        {"other size", [] { return Bitmap(10, 11); }, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap other = c.other();
        EXPECT_EQ(render::compare(other, base).matches({}), c.matches);
        Bitmap diff = render::diffPicture(other, base);
        EXPECT_EQ(diff.width(), std::max(other.width(), base.width()));
        EXPECT_EQ(diff.at(3, 3) == kRed, !c.matches);
    }
}

namespace {
struct HomePage : ViewController {};
struct SettingsPage : ViewController {};
}  // namespace

TEST_F(SnapshotTest, PagePicturesAreNamedAfterTheirPagesAndStayInTheirFolder) {
    testsupport::TempDir dir;
    auto window = Window::create({0, 0, 40, 30});
    auto home = std::make_shared<HomePage>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    home->presentViewController(std::make_shared<SettingsPage>(), false);
    test::runUntilIdle();

    PageSnapshots shots(dir.file("shots"));
    shots.writeWindow(*window);
    int shown = -1;
    shots.writeTabs(*window, 2, [&](int i) -> std::shared_ptr<ViewController> {
        shown = i;
        return i == 0 ? std::shared_ptr<ViewController>(home) : nullptr;
    }, 0);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(shots.write(*window, "../../escape").empty());
    EXPECT_FALSE(shots.write(*window, "window").empty());
    std::vector<std::string> names;
    for (auto& path : shots.written()) names.push_back(path.substr(dir.file("shots/").size()));
    EXPECT_EQ(names, (std::vector<std::string>{"window.png", "presented-SettingsPage.png", "tab0-HomePage.png", "tab1.png",
                                               "_.._escape.png", "window-2.png"}));
    for (auto& path : shots.written()) EXPECT_TRUE(Bitmap::readPng(path)) << path;
}
