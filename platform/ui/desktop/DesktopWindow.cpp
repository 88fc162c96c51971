/*
 * Shows the key window in an SDL window and turns SDL events into touches, scrolling, editing and
 * app state changes. A repeating run loop timer calls pump(), which drains the events, matches
 * text input to the focus, and draws only if changed() finds a reason. Input handlers don't draw;
 * they set damaged_ for that check. Touches and the wheel go to the topmost shown window above the
 * key window, or else to the key window, while typing goes to the first responder.
 */
#include "platform/ui/desktop/DesktopWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Snapshot.h"
#include "platform/ui/render/VideoSurfaceView.h"

namespace ui {

namespace {
// Points a wheel notch moves a list.
constexpr double kWheelStep = 40;

// A variable set to an empty string counts as not set.
bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Visible views' running layer animations and video pictures: what moves with no loop work.
void scanMotion(const View& view, bool& animating, std::vector<uint64_t>& serials) {
    // A hidden view rules out its whole subtree, so motion inside it causes no redraw.
    if (view.isHidden()) return;
    if (!view.layer().animations().empty()) animating = true;
    if (auto* surface = dynamic_cast<const VideoSurfaceView*>(&view)) {
        // The 0 keeps one entry per visible surface, so a surface that comes or goes also changes
        // the list that changed() compares.
        serials.push_back(surface->videoView() ? surface->videoView()->frameSerial() : 0);
    }
    for (const auto& sub : view.subviews()) scanMotion(*sub, animating, serials);
}
}  // namespace

bool DesktopWindow::displayAvailable() {
    // Looks at the environment only and starts nothing in SDL, so open() can still fail after a
    // true.
    return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("SDL_VIDEODRIVER");
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(const Options& options, std::string* error) {
    // SDL counts these calls, so each success is paired with one SDL_QuitSubSystem, here on
    // failure or in the destructor.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<DesktopWindow> desktop(new DesktopWindow(options));
    // Written as a negation so that NaN, which fails every comparison, becomes 1 along with zero
    // and negative scales.
    if (!(desktop->options_.scale > 0)) desktop->options_.scale = 1;
    const Rect bounds = Screen::main().bounds();
    // Rounds to the nearest pixel: 375 points at scale 1.5 make 562.5, which becomes 563.
    const int w = static_cast<int>(bounds.size.width * desktop->options_.scale + 0.5);
    const int h = static_cast<int>(bounds.size.height * desktop->options_.scale + 0.5);
    desktop->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_SHOWN);
    // Asking for the surface now makes open() fail early on a window that can't be drawn to.
    if (!desktop->window_ || !SDL_GetWindowSurface(desktop->window_)) {
        // The message is copied before the cleanup calls, which could replace it.
        if (error) *error = SDL_GetError();
        if (desktop->window_) SDL_DestroyWindow(desktop->window_);
        // Tells the destructor that the window and the subsystem are already released.
        desktop->window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Text input only while a text field has the focus (an input method pops up for it).
    SDL_StopTextInput();
    return desktop;
}

DesktopWindow::~DesktopWindow() {
    stop();
    // A press still under way will get no Ended from here, so the dispatcher must forget it.
    if (touchId_) TouchDispatcher::shared().reset();
    if (textInput_) SDL_StopTextInput();
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

unsigned DesktopWindow::windowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }

void DesktopWindow::start() {
    if (ticking_) return;
    ticking_ = true;
    // Even with no delay the first tick comes from the loop, not from inside start(). The last
    // argument tags the timer for cancelTimersOf.
    base::RunLoop::main().addTimerAfter(0, [this] { tick(); }, this);
}

void DesktopWindow::stop() {
    if (!ticking_) return;
    ticking_ = false;
    base::RunLoop::main().cancelTimersOf(this);
}

void DesktopWindow::tick() {
    if (!ticking_) return;
    pump();
    auto& loop = base::RunLoop::main();
    // The next tick is loop work too: only what else runs counts as a change.
    workSeen_ = loop.workCount() + 1;
    loop.addTimerAfter(options_.frameMs, [this] { tick(); }, this);
}

bool DesktopWindow::pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    // Comes after the events, so a click that moved the focus switches text input in the same
    // pass.
    followTextInput();
    const bool draw = changed();
    // Taken after changed() has compared it. If the count reads 10 here, tick() stores 11: a count
    // of 11 next time means only the tick ran, 12 that something else did and a redraw is due.
    workSeen_ = base::RunLoop::main().workCount();
    if (draw) present();
    return draw;
}

void DesktopWindow::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        if (onQuit) onQuit();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_RESTORED)
            damaged_ = true;
        // SDL also sends SDL_QUIT when its last window is closed, so one click on the close button
        // can call onQuit twice.
        if (event.window.event == SDL_WINDOWEVENT_CLOSE && onQuit) onQuit();
        // Minimised or hidden is the app in the background; restored or shown, active again.
        // Until it was first drawn on, a hidden window is only being set up (X11 maps, unmaps
        // and maps it again).
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) shown_ = true;
        if (shown_ && (event.window.event == SDL_WINDOWEVENT_MINIMIZED || event.window.event == SDL_WINDOWEVENT_HIDDEN))
            Application::shared().enterBackground();
        if (event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN)
            Application::shared().becomeActive();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) touch(static_cast<int>(TouchPhase::Began), toPoints(event.button.x, event.button.y));
        break;
    case SDL_MOUSEMOTION:
        // Followed even with no button down, because wheel events are aimed at this position.
        pointer_ = toPoints(event.motion.x, event.motion.y);
        if (touchId_) touch(static_cast<int>(TouchPhase::Moved), pointer_);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) touch(static_cast<int>(TouchPhase::Ended), toPoints(event.button.x, event.button.y));
        break;
    case SDL_MOUSEWHEEL: {
        // SDL reports the opposite sign for a flipped wheel; this turns it back.
        const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        wheel(event.wheel.x * flip, event.wheel.y * flip);
        break;
    }
    case SDL_TEXTINPUT: {
        // Characters come from this event, after layout and input method have done their part;
        // key() handles just the editing keys.
        View* responder = View::currentFirstResponder();
        if (auto* field = dynamic_cast<TextField*>(responder)) {
            field->insertText(event.text.text);
        } else if (auto* text = dynamic_cast<TextView*>(responder)) {
            text->insertText(event.text.text);
        }
        damaged_ = true;
        break;
    }
    case SDL_KEYDOWN:
        key(event.key.keysym.sym);
        break;
    default:
        break;
    }
}

Window* DesktopWindow::touchTarget() {
    // Alerts, sheets and the captcha are windows above the key window: the top one takes
    // every touch.
    auto above = Window::windowsAboveKey();
    // The list runs lowest first, so the last one is on top.
    if (!above.empty()) return above.back();
    return Window::keyWindow();
}

void DesktopWindow::touch(int phaseValue, Point where) {
    const auto phase = static_cast<TouchPhase>(phaseValue);
    auto& dispatcher = TouchDispatcher::shared();
    pointer_ = where;
    damaged_ = true;
    if (phase == TouchPhase::Began) {
        // One touch at a time: touchId_ is 0 when none is down, and a second press is ignored
        // until the first ends.
        if (touchId_) return;
        touchRoot_ = touchTarget();
        if (!touchRoot_) return;
        touchId_ = dispatcher.nextTouchId();
    } else if (!touchId_) {
        return;
    }
    // Copied because the Ended dispatch still needs the id, though touchId_ is cleared before any
    // touch handler runs.
    const int id = touchId_;
    if (phase == TouchPhase::Ended) touchId_ = 0;
    // The touch stays with the window it began in while that window lives.
    auto windows = Window::allWindows();
    // Compares addresses only. touchRoot_ may point to a destroyed window and must not be followed
    // until it is found among the live ones.
    Window* root = std::find(windows.begin(), windows.end(), touchRoot_) != windows.end() ? touchRoot_ : nullptr;
    if (root) {
        dispatcher.dispatch(root, phase, {{id, where}});
    } else {
        touchId_ = 0;
        dispatcher.reset();  // the window went away mid-touch
    }
    if (!touchId_) touchRoot_ = nullptr;
}

void DesktopWindow::wheel(double dx, double dy) {
    Window* key = touchTarget();
    if (!key) return;
    auto hit = key->hitTest(pointer_);
    // Goes outward from the innermost view under the pointer; the first list that can still move
    // takes the whole step.
    for (View* v = hit.get(); v; v = v->superview().get()) {
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (!scroll || !scroll->scrollEnabled()) continue;
        const Point from = scroll->contentOffset();
        // Wheel up shows what is above: the content moves down.
        const Point to = scroll->clamp({from.x + dx * kWheelStep, from.y - dy * kWheelStep});
        if (to.x == from.x && to.y == from.y) continue;  // at its end: an outer list may move
        scroll->setContentOffset(to);
        damaged_ = true;
        return;
    }
}

void DesktopWindow::key(int keycode) {
    View* responder = View::currentFirstResponder();
    // With no responder both casts give null, and the editing keys do nothing.
    auto* field = dynamic_cast<TextField*>(responder);
    auto* text = dynamic_cast<TextView*>(responder);
    damaged_ = true;
    switch (keycode) {
    case SDLK_BACKSPACE:
        if (field) field->deleteBackward();
        if (text) text->deleteBackward();
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (field) field->pressReturn();
        if (text) text->insertText("\n");
        break;
    case SDLK_ESCAPE:
        // An alert on top is answered with its cancel button (one without keeps waiting).
        if (AlertBase* alert = topAlert()) {
            if (alert->cancelButtonIndex() >= 0) alert->tapButton(alert->cancelButtonIndex());
            break;
        }
        // Reached only with no alert on top; a true result means the key is used up and the popup
        // stays.
        if (onEscape && onEscape()) break;
        if (auto popup = PopupController::topmost()) popup->dismiss();
        break;
    default:
        break;
    }
}

void DesktopWindow::followTextInput() {
    View* responder = View::currentFirstResponder();
    const bool wants = dynamic_cast<TextField*>(responder) || dynamic_cast<TextView*>(responder);
    // Acts only when the need changes, as textInput_ remembers the last state; moving from one
    // field to another does not restart input.
    if (wants && !textInput_) {
        const Rect r = responder->convertRectTo(responder->bounds(), nullptr);
        // SDL wants window pixels, so points are scaled: x 20 at scale 2 becomes 40. Input methods
        // use the rectangle to place their own window.
        SDL_Rect place{static_cast<int>(r.origin.x * options_.scale), static_cast<int>(r.origin.y * options_.scale),
                       static_cast<int>(r.size.width * options_.scale), static_cast<int>(r.size.height * options_.scale)};
        SDL_SetTextInputRect(&place);
        SDL_StartTextInput();
    } else if (!wants && textInput_) {
        SDL_StopTextInput();
    }
    textInput_ = wants;
}

// Asking uses up the answer: damaged_ is cleared and the serials are replaced, so a true result
// must be followed by a draw or that change is lost.
bool DesktopWindow::changed() {
    bool animating = Animator::runningCount() > 0;
    std::vector<uint64_t> serials;
    if (Window* key = Window::keyWindow()) scanMotion(*key, animating, serials);
    const bool newPicture = serials != videoSerials_;
    videoSerials_ = std::move(serials);
    const bool work = base::RunLoop::main().workCount() != workSeen_;
    const bool draw = damaged_ || work || animating || newPicture;
    damaged_ = false;
    return draw;
}

void DesktopWindow::present() {
    // Fetched for each frame, since SDL invalidates the old surface when the window is resized.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    if (Window* key = Window::keyWindow()) {
        SnapshotOptions options;
        options.scale = options_.scale;
        options.background = Color::black();
        renderView(*key, options, frame_);
    } else {
        // With no key window an empty picture leaves the cleared, black surface to be shown.
        frame_ = {};
    }
    const render::Bitmap& picture = frame_;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // Clears whole rows by pitch, padding included, so areas the picture doesn't reach show
    // nothing stale.
    std::memset(surface->pixels, 0, static_cast<size_t>(surface->pitch) * surface->h);
    // Only the overlap is copied: a 750 by 1334 picture on an 800 by 1200 surface gives 750 by
    // 1200. The source pitch stays the full picture width, or the rows would shear.
    const int w = std::min(picture.width(), surface->w), h = std::min(picture.height(), surface->h);
    if (w > 0 && h > 0) {
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, picture.pixels().data(), picture.width() * 4,
                          surface->format->format, surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
    // Counts finished frames; the early return for a missing surface is left out.
    ++presents_;
}

render::Bitmap DesktopWindow::windowPixels() const {
    SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    // An empty bitmap is the answer when there is no window or no surface.
    if (!surface) return {};
    render::Bitmap out(surface->w, surface->h);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // The reverse of the conversion in present(), reading the window's own format back into 32-bit
    // words.
    SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                      SDL_PIXELFORMAT_ARGB8888, out.pixels().data(), surface->w * 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    for (auto& word : out.pixels()) word |= 0xff000000u;  // the window is opaque
    return out;
}

}  // namespace ui
