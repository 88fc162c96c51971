// The desktop window on SDL's dummy video driver (its surface in memory): it shows what the
// renderer draws, redraws only on a change, and turns SDL's mouse, wheel and keyboard events
// into the kit's touches, scrolls and typing. Time between events is the manual clock.
#include <cstdlib>

#include <SDL.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "UiTestFixture.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/desktop/DesktopWindow.h"
#include "platform/ui/render/Snapshot.h"
#include "platform/ui/render/VideoSurfaceView.h"

namespace {

using ui::DesktopWindow;

// Gives each test a key window with an empty root page and a desktop window showing it. Input
// helpers push a real SDL event and pump at once, so its effects can be checked as soon as they
// return. The picture helpers compare what the window shows with a separate rendering of the same
// views.
class DesktopWindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Has to be set before the desktop window opens, because SDL picks its driver when video
        // starts. The last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // offscreen loads EGL, which leaks at exit
        window = ui::Window::create(ui::Screen::main().bounds());
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        std::string error;
        desktop = DesktopWindow::open({}, &error);
        // A failed open ends SetUp here and the test body is skipped, but TearDown still runs;
        // resetting an empty pointer there does nothing.
        ASSERT_NE(desktop, nullptr) << error;
        // Takes care of the events and drawing left from opening, so that a test starts from a
        // settled window.
        desktop->pump();
    }
    void TearDown() override {
        // The desktop window goes first, while the page and key window it shows still exist. The
        // fixture's own TearDown comes last, mirroring SetUp.
        desktop.reset();
        root.reset();
        window.reset();
        unsetenv("SDL_VIDEODRIVER");
        UiTest::TearDown();
    }
    ui::View& page() { return *root->view(); }

    // Sends one left-button press, release or move in window coordinates; fractions are cut off by
    // the cast to int. The held flag matters for moves alone: false sends a hover with no button
    // down.
    void mouse(Uint32 type, double x, double y, bool held = true) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = desktop->windowId();
            e.motion.x = static_cast<int>(x);
            e.motion.y = static_cast<int>(y);
            e.motion.state = held ? SDL_BUTTON_LMASK : 0;
        } else {
            e.button.windowID = desktop->windowId();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(x);
            e.button.y = static_cast<int>(y);
        }
        SDL_PushEvent(&e);
        desktop->pump();
    }
    // Presses at a, moves in equal steps and releases at b, with the clock advanced before every
    // event so that recognizers see a real speed. The last step lands exactly on b. From x 900 to
    // 760 in 3 steps the moves go to 853, 806 and 760 after the cast to int.
    void drag(ui::Point a, ui::Point b, int steps, int stepMs) {
        mouse(SDL_MOUSEBUTTONDOWN, a.x, a.y);
        for (int i = 1; i <= steps; ++i) {
            ui::test::advance(stepMs);
            mouse(SDL_MOUSEMOTION, a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps);
        }
        ui::test::advance(stepMs);
        mouse(SDL_MOUSEBUTTONUP, b.x, b.y);
    }
    // Sends the press without a release, for keys that act by themselves such as Backspace and
    // Escape. Characters go through typeText, since SDL reports them as text events of their own.
    void keyDown(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = desktop->windowId();
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
        desktop->pump();
    }
    void typeText(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = desktop->windowId();
        // The event holds its text in a fixed array, and a longer string would be cut to fit, so
        // keep the strings short.
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        SDL_PushEvent(&e);
        desktop->pump();
    }
    // Renders straight from the key window, without going through the desktop window, as the
    // reference picture. Scale 1 makes one point one pixel, so the size matches the 1024-wide
    // window.
    ui::render::Bitmap rendered() {
        ui::SnapshotOptions options;
        options.scale = 1;
        options.background = ui::Color::black();
        return ui::renderView(*window, options);
    }
    // Counts pixels whose colour differs. Setting the top byte on both sides leaves alpha out:
    // 0x00112233 equals 0xff112233. Different sizes give SIZE_MAX, so a comparison with 0 fails
    // instead of reading past the smaller picture.
    static size_t differing(const ui::render::Bitmap& a, const ui::render::Bitmap& b) {
        if (a.width() != b.width() || a.height() != b.height()) return SIZE_MAX;
        size_t n = 0;
        for (size_t i = 0; i < a.pixels().size(); ++i) n += (a.pixels()[i] | 0xff000000u) != (b.pixels()[i] | 0xff000000u);
        return n;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::unique_ptr<DesktopWindow> desktop;
};

TEST_F(DesktopWindowTest, ShowsTheRenderersPictureAndRedrawsOnlyWhenSomethingChanged) {
    page().setBackgroundColor(ui::Color::whiteColor());
    auto label = ui::Label::create({100, 100, 400, 60});
    label->setText("柯维 live");
    page().addSubview(label);
    auto video = std::make_shared<media::VideoView>();
    auto surface = ui::VideoSurfaceView::create(video);
    surface->setFrame({600, 300, 160, 120});
    page().addSubview(surface);
    ui::test::runUntilIdle();

    EXPECT_TRUE(desktop->pump());  // loop work ran since the last frame
    ASSERT_EQ(desktop->windowPixels().width(), 1024);
    EXPECT_EQ(differing(desktop->windowPixels(), rendered()), 0u);
    // Taken after the first drawn frame, as the baseline for the idle pump that follows.
    const uint64_t shown = desktop->presentCount();
    EXPECT_FALSE(desktop->pump());  // nothing changed: no redraw
    EXPECT_EQ(desktop->presentCount(), shown);

    // A change made on the loop is drawn at the next frame.
    base::dispatchMain([&] { label->setText("已更新"); });
    // Runs the block queued above; until then the label still has its old text and there is
    // nothing new to draw.
    ui::test::runUntilIdle();
    EXPECT_TRUE(desktop->pump());
    EXPECT_EQ(differing(desktop->windowPixels(), rendered()), 0u);

    // A new video picture, decoded off the loop, is drawn where its view stands.
    AVFrame* frame = av_frame_alloc();
    // Format and size must be set before the buffer is requested, since they decide the size of
    // the planes.
    frame->format = 0;  // yuv420p
    frame->width = 32;
    frame->height = 24;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        // The two colour planes are half the size each way, 16 by 12 for a 32 by 24 picture. Rows
        // are filled one by one because linesize may be larger than the visible width. Colour
        // value 128 is neutral, which leaves a plain grey of brightness 200.
        const int rows = plane ? 12 : 24;
        for (int y = 0; y < rows; ++y) memset(frame->data[plane] + y * frame->linesize[plane], plane ? 128 : 200, plane ? 16 : 32);
    }
    video->frameStore()->update(frame);
    // Gives up the test's own frame before the picture is drawn, so the next pump has to manage
    // with what the store kept.
    av_frame_free(&frame);
    // The loop was not run and no redraw was asked for, so the new picture alone must cause this
    // frame.
    EXPECT_TRUE(desktop->pump());
    // The middle of the video view, 600 + 160 / 2 and 300 + 120 / 2. Brightness 200 comes out as
    // 200 in full range or about 214 in limited range; the bounds accept both and exclude white at
    // 255.
    const ui::render::Rgba inVideo = desktop->windowPixels().at(680, 360);
    EXPECT_GT(inVideo.r, 150);  // the grey picture, not the white page
    EXPECT_LT(inVideo.r, 240);
    EXPECT_EQ(differing(desktop->windowPixels(), rendered()), 0u);
}

TEST_F(DesktopWindowTest, MouseBecomesTapsPansLongPressesAndSwipes) {
    // Adds a plain view to the page. The four areas made below do not overlap, so a gesture inside
    // one cannot reach the recognizer of another.
    auto make = [&](ui::Rect r) {
        auto v = ui::View::create(r);
        page().addSubview(v);
        return v;
    };
    int taps = 0, longPresses = 0, swipes = 0;
    ui::Point panned;
    auto tapView = make({0, 0, 200, 200});
    tapView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++taps; }));
    auto pressView = make({300, 0, 200, 200});
    pressView->addGestureRecognizer(std::make_shared<ui::LongPressGestureRecognizer>([&](ui::GestureRecognizer& g) {
        // The handler is called for later states as well, so counting Began gives one per press.
        if (g.state() == ui::GestureState::Began) ++longPresses;
    }));
    auto panView = make({0, 300, 400, 200});
    panView->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& g) {
        // Overwritten on each call, so after the release it holds the final translation of the
        // drag.
        panned = static_cast<ui::PanGestureRecognizer&>(g).translationInView(panView.get());
    }));
    auto swipeView = make({600, 300, 400, 200});
    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([&](ui::GestureRecognizer&) { ++swipes; });
    swipe->direction = ui::SwipeLeft;
    swipeView->addGestureRecognizer(swipe);

    mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    ui::test::advance(50);
    mouse(SDL_MOUSEBUTTONUP, 100, 100);
    EXPECT_EQ(taps, 1);

    mouse(SDL_MOUSEBUTTONDOWN, 400, 100);
    // Long enough for a long press; the pointer stays put, so the press cannot turn into a drag.
    ui::test::advance(600);
    mouse(SDL_MOUSEBUTTONUP, 400, 100);
    EXPECT_EQ(longPresses, 1);

    // Ten steps of 20 points across and 2 down, which add up to the 200 and 20 expected here.
    drag({50, 400}, {250, 420}, 10, 16);
    EXPECT_NEAR(panned.x, 200, 1);
    EXPECT_NEAR(panned.y, 20, 1);

    // 140 points to the left within 48 ms of moves, fast and straight enough to count as a swipe.
    drag({900, 400}, {760, 400}, 3, 16);
    EXPECT_EQ(swipes, 1);
    EXPECT_EQ(taps, 1);  // nothing else fired on the way
    // Every press above was matched by a release, so no touch may be left open.
    EXPECT_EQ(ui::TouchDispatcher::shared().activeTouchCount(), 0u);
}

TEST_F(DesktopWindowTest, WheelScrollsKeysTypeIncludingChineseAndEscapeClosesThePopup) {
    auto list = ui::ScrollView::create({0, 0, 400, 300});
    list->setContentSize({400, 1000});
    page().addSubview(list);
    // The wheel event below is given no position, so the pointer must first hover over the list
    // for it to be the one scrolled.
    mouse(SDL_MOUSEMOTION, 200, 150, false);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = desktop->windowId();
    wheel.wheel.y = -2;  // two notches towards the user: the list shows what is below
    SDL_PushEvent(&wheel);
    desktop->pump();
    // Two notches move 80 points, 40 per notch. Ten notches the other way would give 80 - 400 =
    // -320, which is held at 0.
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 80);
    wheel.wheel.y = 10;
    SDL_PushEvent(&wheel);
    desktop->pump();
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 0);  // no further than the top

    auto field = ui::TextField::create({500, 20, 300, 40});
    page().addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // SDL's text input follows the field's focus. Both after gaining and after losing it, the test
    // pumps before asking SDL.
    desktop->pump();
    EXPECT_TRUE(SDL_IsTextInputActive());
    typeText("你好");
    typeText("ab");
    keyDown(SDLK_BACKSPACE);
    EXPECT_EQ(field->text(), "你好a");
    field->resignFirstResponder();
    desktop->pump();
    EXPECT_FALSE(SDL_IsTextInputActive());

    // Escape: the app's handler first; unhandled, the topmost popup closes.
    int asked = 0;
    // Returns true on the first press, meaning handled, and false on the second, which lets the
    // popup close. The count of 2 at the end shows that the handler was asked both times.
    desktop->onEscape = [&] { return ++asked == 1; };
    auto popup = ui::PopupController::create(std::make_shared<ui::ViewController>());
    popup->presentInViewController(root);
    // Lets the popup's appearance finish before keys are sent; the same wait after the second
    // Escape covers its closing.
    ui::test::advance(500);
    ASSERT_TRUE(popup->isPresented());
    keyDown(SDLK_ESCAPE);
    EXPECT_TRUE(popup->isPresented());  // handled by the app
    keyDown(SDLK_ESCAPE);
    ui::test::advance(500);
    EXPECT_FALSE(popup->isPresented());
    EXPECT_EQ(asked, 2);
}

// Alerts and sheets are above the page: a click answers their button, never the page
// below; a click beside the panel is theirs too; Escape answers the cancel button.
TEST_F(DesktopWindowTest, AlertsAndSheetsTakeTheClicksAndEscapeAnswersTheirCancelButton) {
    int pageTaps = 0;
    // The button covers the whole page, so any click that got through would raise pageTaps.
    auto under = ui::Button::create(page().bounds());
    under->addTarget(ui::TouchUpInside, [&] { ++pageTaps; });
    page().addSubview(under);
    auto click = [&](ui::Point p) {
        mouse(SDL_MOUSEBUTTONDOWN, p.x, p.y);
        ui::test::advance(50);
        mouse(SDL_MOUSEBUTTONUP, p.x, p.y);
    };
    // Searches the alert's own window depth first for a button with this title and returns its
    // centre in window coordinates, ready for click. An alert without a window, or an unknown
    // title, records a failure and returns the zero point. EXPECT is used because ASSERT cannot
    // stand in a lambda that returns a value.
    auto buttonCentre = [](ui::AlertBase& alert, const std::string& title) {
        // A std::function, because the search calls itself by name for each subview.
        std::function<ui::Button*(ui::View&)> find = [&](ui::View& v) -> ui::Button* {
            if (auto* b = dynamic_cast<ui::Button*>(&v); b && b->currentTitle() == title) return b;
            for (auto& sub : v.subviews())
                if (auto* b = find(*sub)) return b;
            return nullptr;
        };
        ui::Button* b = alert.window() ? find(*alert.window()) : nullptr;
        EXPECT_NE(b, nullptr) << title;
        if (!b) return ui::Point{};
        ui::Rect r = b->convertRectTo(b->bounds(), nullptr);
        return ui::Point{r.midX(), r.midY()};
    };

    std::vector<int> answers;
    auto alert = ui::AlertView::create("连接聊天服失败", "", "确定", {"重试"});
    alert->onButton = [&](ui::AlertBase&, int i) { answers.push_back(i); };
    alert->show();
    desktop->setNeedsDisplay();  // shown from a loop turn or a click in the app
    desktop->pump();
    // The window shows the alert over the page, as the renderer draws it.
    ui::render::Bitmap shown = desktop->windowPixels();
    EXPECT_EQ(differing(shown, rendered()), 0u);
    click({20, 20});  // the dimmed backdrop: nothing happens, the alert stays
    EXPECT_TRUE(alert->isVisible());
    // The other button title is passed after the cancel title, and clicking it reports index 1.
    click(buttonCentre(*alert, "重试"));
    EXPECT_EQ(answers, (std::vector<int>{1}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(pageTaps, 0);

    auto second = ui::AlertView::create("连接聊天服失败", "", "确定");
    // Adding 10 keeps these answers apart from those of the first alert in the shared list.
    second->onButton = [&](ui::AlertBase&, int i) { answers.push_back(10 + i); };
    second->show();
    desktop->pump();
    int escaped = 0;
    // Would claim any Escape that reached it, so the zero count below shows that the alert took
    // the key before the app's handler.
    desktop->onEscape = [&] { return ++escaped > 0; };
    keyDown(SDLK_ESCAPE);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(answers.back(), 10 + second->cancelButtonIndex());
    EXPECT_EQ(escaped, 0);  // the alert had it first

    auto sheet = ui::ActionSheet::create("管理", "取消", "", {"禁言", "发送通知"});
    int sheetAnswer = -1;
    sheet->onButton = [&](ui::AlertBase&, int i) { sheetAnswer = i; };
    sheet->show();
    desktop->pump();
    click(buttonCentre(*sheet, "发送通知"));
    EXPECT_EQ(sheetAnswer, sheet->indexOfButton("发送通知"));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(pageTaps, 0);

    // The count rising to 1 also shows that the button below does respond, which gives the earlier
    // zeros their meaning.
    click({20, 20});  // with no alert up the page has the clicks again
    EXPECT_EQ(pageTaps, 1);
}

// Any shown window above the key window (the captcha's is one) is drawn over the page and
// takes the clicks; hidden again, the page has them back.
TEST_F(DesktopWindowTest, AWindowAboveTheKeyWindowIsDrawnAndTakesTheClicks) {
    int pageTaps = 0, overTaps = 0;
    auto under = ui::Button::create(page().bounds());
    under->addTarget(ui::TouchUpInside, [&] { ++pageTaps; });
    page().addSubview(under);
    auto over = ui::Window::create(ui::Screen::main().bounds());
    // Puts this window over the key window. It is still hidden at this point, so the first click
    // goes to the page.
    over->windowLevel = 1000;
    auto knob = ui::Button::create({100, 100, 80, 40});
    knob->setBackgroundColor(ui::Color::rgb(0, 122, 255));
    knob->addTarget(ui::TouchUpInside, [&] { ++overTaps; });
    over->addSubview(knob);
    auto click = [&](ui::Point p) {
        mouse(SDL_MOUSEBUTTONDOWN, p.x, p.y);
        ui::test::advance(50);
        mouse(SDL_MOUSEBUTTONUP, p.x, p.y);
    };

    click({120, 120});  // still hidden: the page's
    EXPECT_EQ(pageTaps, 1);
    over->setHidden(false);
    // The window was shown directly from the test and not from loop work or an event, so the
    // redraw is requested by hand.
    desktop->setNeedsDisplay();
    desktop->pump();
    ui::render::Bitmap shown = desktop->windowPixels();
    EXPECT_EQ(differing(shown, rendered()), 0u);
    // Reads the knob's centre, x 140 and y 120, from pixels stored row by row: 120 * 1024 + 140 =
    // 123020. The mask drops alpha, leaving 0, 122, 255 as 0x007aff.
    const uint32_t blue = shown.pixels()[static_cast<size_t>(120 * shown.width() + 140)] & 0xffffffu;
    EXPECT_EQ(blue, 0x007affu);
    click({120, 120});
    click({500, 500});  // outside its views: still its window's, never the page's
    EXPECT_EQ(overTaps, 1);
    EXPECT_EQ(pageTaps, 1);
    over->setHidden(true);
    click({120, 120});
    EXPECT_EQ(pageTaps, 2);
}

TEST_F(DesktopWindowTest, MinimisedIsTheBackgroundAndRestoredIsActiveAgain) {
    std::vector<std::string> notices;
    auto& center = base::NotificationCenter::defaultCenter();
    // Both observers are registered under this, so one removeObserver call takes them off
    // together. That has to happen before the test returns, as they write to the local list. The
    // loop's name is captured by value because it changes on the next turn.
    for (const char* name : {ui::kApplicationDidEnterBackground, ui::kApplicationDidBecomeActive})
        center.addObserver(name, [&notices, name](const base::Notification&) { notices.push_back(name); }, this);
    auto windowEvent = [&](Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = desktop->windowId();
        e.window.event = what;
        SDL_PushEvent(&e);
        desktop->pump();
    };
    // Until the window has been exposed, hiding and showing it are part of setting up and post
    // nothing.
    windowEvent(SDL_WINDOWEVENT_SHOWN);  // being set up: shown, hidden, shown again
    windowEvent(SDL_WINDOWEVENT_HIDDEN);
    windowEvent(SDL_WINDOWEVENT_SHOWN);
    windowEvent(SDL_WINDOWEVENT_EXPOSED);  // on the screen
    EXPECT_TRUE(notices.empty());
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_FALSE(ui::Application::shared().isActive());
    windowEvent(SDL_WINDOWEVENT_HIDDEN);  // still in the background: said once
    windowEvent(SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(ui::Application::shared().isActive());
    // Once the window has been on the screen, hiding it counts as the background even without
    // minimising, and showing it makes the app active again. With the minimise and restore above
    // that makes four notices.
    windowEvent(SDL_WINDOWEVENT_HIDDEN);
    windowEvent(SDL_WINDOWEVENT_SHOWN);
    center.removeObserver(this);
    EXPECT_EQ(notices, (std::vector<std::string>{ui::kApplicationDidEnterBackground, ui::kApplicationDidBecomeActive,
                                                 ui::kApplicationDidEnterBackground, ui::kApplicationDidBecomeActive}));
    // The application object is shared across tests, so its state is put back for the next one.
    ui::Application::shared().reset();
}

}  // namespace
