/*
 * Plays touches into the shared TouchDispatcher and moves the main run loop between them, so that
 * timers and recognizers see time pass. Each gesture reserves its touch ids first, sends Began,
 * then any moves, and finishes with Ended under the same ids. Points arrive in a view's
 * coordinates and are converted to its root before dispatch. The file also resets the shared
 * singletons between tests and prints a view tree as text.
 */
#include "platform/ui/TestDriver.h"

#include <sstream>

#include "platform/base/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/LayoutScheduler.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"

namespace ui::test {

namespace {
Point toRoot(View* v, Point p) { return v->convertPointTo(p, nullptr); }
void send(View* v, TouchPhase phase, int id, Point p) {
    TouchDispatcher::shared().dispatch(v->rootView(), phase, {{id, toRoot(v, p)}});
}
// Both fingers travel in a single dispatch, so they begin, move and end together rather than as
// two separate events.
void send2(View* v, TouchPhase phase, int a, Point pa, int b, Point pb) {
    TouchDispatcher::shared().dispatch(v->rootView(), phase, {{a, toRoot(v, pa)}, {b, toRoot(v, pb)}});
}
Point centreOf(View* v) { return {v->bounds().midX(), v->bounds().midY()}; }
}  // namespace

// Zero or negative ms only drains work that is ready. Without a manual clock the ms value is not
// used at all, so code that depends on elapsed time needs the manual clock.
void advance(int64_t ms) {
    if (ms <= 0) {
        base::RunLoop::main().runUntilIdle();
        return;
    }
    if (base::RunLoop::main().manualClock()) base::RunLoop::main().advance(ms);
    else base::RunLoop::main().runUntilIdle();
}

void runUntilIdle() {
    base::RunLoop::main().runUntilIdle();
    detail::runLayoutPass();
}

int touchDown(View* view, Point p) {
    int id = TouchDispatcher::shared().nextTouchId();
    send(view, TouchPhase::Began, id, p);
    return id;
}
// The id must be the one touchDown returned. The point is converted afresh on each call, so if the
// view has moved meanwhile, the same p gives a different root point.
void touchMove(int id, View* view, Point p) { send(view, TouchPhase::Moved, id, p); }
void touchUp(int id, View* view, Point p) { send(view, TouchPhase::Ended, id, p); }
void touchCancel(int id, View* view, Point p) { send(view, TouchPhase::Cancelled, id, p); }

bool tap(View* view) { return tap(view, centreOf(view)); }

bool tap(View* view, Point p) {
    if (!view) return false;
    View* root = view->rootView();
    // This asks only whether anything is hit at the point, not whether it is this view: a tap on a
    // covered view still returns true and goes to whatever the hit test finds.
    if (!root->hitTest(toRoot(view, p))) return false;
    int id = touchDown(view, p);
    advance(50);
    touchUp(id, view, p);
    return true;
}

void pan(View* view, Point from, Point to, int steps, int stepMs) {
    if (!view) return;
    // At least one Moved is sent, so the finger reaches the end point before it lifts; this also
    // keeps the division below from seeing zero.
    if (steps < 1) steps = 1;
    // The finger moves over the screen: fix the path in root coordinates before the view
    // (a scroll view's content) starts to move under it.
    View* root = view->rootView();
    Point a = toRoot(view, from), b = toRoot(view, to);
    auto& d = TouchDispatcher::shared();
    int id = d.nextTouchId();
    d.dispatch(root, TouchPhase::Began, {{id, a}});
    for (int i = 1; i <= steps; ++i) {
        advance(stepMs);
        // Linear steps that land on b at i == steps: from x 0 to 100 in 4 steps gives 25, 50, 75
        // and 100. One more wait follows before the lift, so the default 10 steps of 16 ms take
        // 176 ms.
        double t = double(i) / steps;
        d.dispatch(root, TouchPhase::Moved, {{id, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}}});
    }
    advance(stepMs);
    d.dispatch(root, TouchPhase::Ended, {{id, b}});
}

void longPress(View* view, double seconds) {
    if (!view) return;
    Point c = centreOf(view);
    int id = touchDown(view, c);
    // The fraction of a millisecond is dropped: 0.6 s becomes 600 ms, while 0.0005 s becomes 0 and
    // only runs ready work.
    advance((int64_t)(seconds * 1000));
    touchUp(id, view, c);
}

void pinch(View* view, double startSpread, double endSpread, int steps, int stepMs) {
    if (!view) return;
    Point c = centreOf(view);
    // Each finger sits half the spread from the centre, side being -1 or 1. Going from 100 to 200
    // in 10 steps, step 5 has a spread of 150, so the fingers are 75 points either side.
    auto at = [&](double spread, int side) { return Point{c.x + side * spread / 2, c.y}; };
    auto& d = TouchDispatcher::shared();
    int a = d.nextTouchId(), b = d.nextTouchId();
    send2(view, TouchPhase::Began, a, at(startSpread, -1), b, at(startSpread, 1));
    for (int i = 1; i <= steps; ++i) {
        advance(stepMs);
        double s = startSpread + (endSpread - startSpread) * i / steps;
        send2(view, TouchPhase::Moved, a, at(s, -1), b, at(s, 1));
    }
    send2(view, TouchPhase::Ended, a, at(endSpread, -1), b, at(endSpread, 1));
}

void swipe(View* view, SwipeDirection dir) {
    if (!view) return;
    Point c = centreOf(view);
    Point d{dir == SwipeRight ? 120.0 : dir == SwipeLeft ? -120.0 : 0.0,
            dir == SwipeDown ? 120.0 : dir == SwipeUp ? -120.0 : 0.0};
    // Five moves of 24 points, 16 ms apart, plus the final wait make a stroke of 96 ms.
    pan(view, c, c + d, 5, 16);
}

void pullDown(View* sv, double distance) {
    if (!sv) return;
    Point c = centreOf(sv);
    // The start is taken from the bounds origin rather than from 0, because scrolled content
    // shifts that origin.
    c.y = sv->bounds().y() + 20;  // near the top of what is on screen
    pan(sv, c, {c.x, c.y + distance}, 8, 16);
}

void resetWorld() {
    clearAlerts();
    clearOverlays();
    TouchDispatcher::shared().reset();
    Screen::main().reset();
    Application::shared().reset();
    Device::current().reset();
    Keyboard::shared().reset();
    // Resigning goes through the responder's own method, so a text field's delegate calls and
    // editing actions still run here.
    if (View* fr = View::currentFirstResponder()) fr->resignFirstResponder();
}

static void dumpInto(std::ostringstream& out, const View* v, int depth) {
    Rect f = v->frame();
    out << std::string(depth * 2, ' ') << v->className();
    if (!v->identifier().empty()) out << " #" << v->identifier();
    out << " (" << f.x() << "," << f.y() << "," << f.width() << "," << f.height() << ")";
    if (v->isHidden()) out << " hidden";
    if (v->alpha() < 1) out << " alpha=" << v->alpha();
    if (auto l = dynamic_cast<const Label*>(v); l && !l->text().empty()) out << " \"" << l->text() << "\"";
    out << "\n";
    for (auto& s : v->subviews()) dumpInto(out, s.get(), depth + 1);
}

std::string dump(const View* root) {
    std::ostringstream out;
    if (root) dumpInto(out, root, 0);
    return out.str();
}

}  // namespace ui::test
