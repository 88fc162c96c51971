#pragma once
// The screen on a desktop: an SDL window of the main screen's size that shows the key
// window's view tree as the renderer draws it, and feeds the kit the person's input. It runs
// on the main run loop (a timer each frame, on the loop's clock): queued SDL events become
// touches (left button press, drag and release, through the same dispatcher and recognizers
// as the tests), wheel scrolls of the scroll view under the pointer, text typed into the
// focused text field (SDL text input, so an input method gives Chinese), Backspace, Return
// and Escape. A frame is drawn only when something may have changed: input, run-loop work,
// a running animation, a new video picture, the window exposed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/render/Bitmap.h"

struct SDL_Window;
union SDL_Event;

namespace ui {

class View;
class Window;

class DesktopWindow {
public:
    struct Options {
        double scale = 1;          // pixels per point
        std::string title = "korvel";
        int frameMs = 16;          // how often input is read and damage looked for
    };

    // True when a window can be tried: a display ($DISPLAY, $WAYLAND_DISPLAY) or a video
    // driver chosen in $SDL_VIDEODRIVER.
    static bool displayAvailable();
    // Opens the window at the screen's size times scale; null, with the reason in error, when
    // SDL has no display.
    static std::unique_ptr<DesktopWindow> open(const Options& options, std::string* error = nullptr);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Reads input and draws on a main-loop timer every frameMs until stop().
    void start();
    void stop();
    // One frame now: handles the queued events, then draws when something changed. True
    // when it drew.
    bool pump();
    // Something the checks cannot see changed: draw at the next frame.
    void setNeedsDisplay() { damaged_ = true; }

    // Escape: true when handled. Unset, it closes the topmost popup.
    std::function<bool()> onEscape;
    // The person closed the window.
    std::function<void()> onQuit;

    // What the window shows now, read back from its surface (straight from SDL).
    render::Bitmap windowPixels() const;
    uint64_t presentCount() const { return presents_; }
    double scale() const { return options_.scale; }
    SDL_Window* sdlWindow() const { return window_; }
    unsigned windowId() const;

private:
    explicit DesktopWindow(const Options& options) : options_(options) {}
    void tick();
    void handle(const SDL_Event& event);
    Window* touchTarget();
    void touch(int phase, Point where);
    void wheel(double dx, double dy);
    void key(int keycode);
    void followTextInput();
    bool changed();
    void present();
    Point toPoints(int x, int y) const { return {x / options_.scale, y / options_.scale}; }

    Options options_;
    SDL_Window* window_ = nullptr;
    bool ticking_ = false;
    bool damaged_ = true;
    uint64_t presents_ = 0;
    uint64_t workSeen_ = 0;
    std::vector<uint64_t> videoSerials_;
    render::Bitmap frame_;  // the last drawn frame; its pixels are drawn over in the next
    int touchId_ = 0;  // the pressed button's touch, 0 when up
    Window* touchRoot_ = nullptr;  // the window that touch began in
    Point pointer_;
    bool textInput_ = false;
    bool shown_ = false;  // the window has been drawn on the screen
};

}  // namespace ui
