/*
 * Tracks the live windows and the key window, and runs the root controller's appearance when a
 * window is shown or its root replaced. Both globals are non-owning raw pointers, which the
 * destructor clears of the dying window. Touches go to the shared dispatcher.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
// Built on first call, so it is ready even for a window made during static initialisation.
std::vector<Window*>& windows() {
    static std::vector<Window*> w;
    return w;
}
Window* gKey = nullptr;
}  // namespace

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    windows().push_back(this);
    setHidden(true);
}

Window::~Window() {
    auto& w = windows();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    if (gKey == this) gKey = nullptr;
}

std::shared_ptr<Window> Window::create(const Rect& frame) { return std::make_shared<Window>(frame); }

std::vector<Window*> Window::allWindows() {
    // Sorts a copy, leaving the creation order intact. With A, B, C at levels 0, 1, 0 the result
    // is A, C, B.
    auto w = windows();
    std::stable_sort(w.begin(), w.end(), [](Window* a, Window* b) { return a->windowLevel < b->windowLevel; });
    return w;
}

Window* Window::keyWindow() { return gKey; }

std::vector<Window*> Window::windowsAboveKey() {
    std::vector<Window*> out;
    if (!gKey) return out;
    for (Window* w : allWindows())
        if (w != gKey && !w->isHidden() && w->windowLevel > gKey->windowLevel) out.push_back(w);
    return out;
}

void Window::makeKeyWindow() { gKey = this; }

void Window::makeKeyAndVisible() {
    gKey = this;
    // Read before setHidden changes it; an already shown window sends no second appearance.
    bool wasHidden = isHidden();
    setHidden(false);
    if (wasHidden && root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == root_) return;
    if (root_) {
        // The will callback goes out with the view still in the window, the did callback once it
        // has left.
        if (!isHidden()) root_->beginAppearanceTransition(false, false);
        if (root_->isViewLoaded()) root_->view()->removeFromSuperview();
        if (!isHidden()) root_->endAppearanceTransition();
    }
    root_ = std::move(vc);
    if (!root_) return;
    auto v = root_->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    insertSubview(v, 0);
    if (!isHidden()) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::sendTouches(TouchPhase phase, const std::vector<TouchDispatcher::Point2>& touches) {
    TouchDispatcher::shared().dispatch(this, phase, touches);
}

void Window::boundsSizeChanged(Size) {}

}  // namespace ui
