#pragma once
// Synthetic touches and resets for tests. Points are in the given view's coordinates; the
// touches go through the view's tree (its window or its topmost superview) with hit testing
// and gesture recognizers, exactly as real ones. Steps move the run loop's manual clock.
#include <string>
#include <type_traits>

#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui::test {

// Centre of the view when no point is given. Returns false when nothing was hit there.
bool tap(View* view);
bool tap(View* view, Point p);
template <class P> requires(!std::is_pointer_v<P>) bool tap(const P& v) { return tap(&*v); }
// Lower-level: one finger down, moved and up (returns the touch id).
int touchDown(View* view, Point p);
void touchMove(int id, View* view, Point p);
void touchUp(int id, View* view, Point p);
void touchCancel(int id, View* view, Point p);
// A drag from `from` to `to` in `steps` moves, stepMs apart on the clock.
void pan(View* view, Point from, Point to, int steps = 10, int stepMs = 16);
template <class P> requires(!std::is_pointer_v<P>) void pan(const P& v, Point from, Point to, int steps = 10, int stepMs = 16) {
    pan(&*v, from, to, steps, stepMs);
}
// Holds the centre for seconds on the clock, then lifts.
void longPress(View* view, double seconds = 0.6);
// Two fingers about the centre, their spread going from startSpread to endSpread.
void pinch(View* view, double startSpread, double endSpread, int steps = 10, int stepMs = 16);
// A quick 120-point stroke from the centre.
void swipe(View* view, SwipeDirection direction);
// Pulls a scroll view down by `distance` past its top and lets go (pull to refresh).
void pullDown(View* scrollView, double distance = 80);

// Moves the main run loop's manual clock (runs posted work on a real clock).
void advance(int64_t ms);
// Runs posted work and the layout pass.
void runUntilIdle();

// Clears the kit's process-wide state: alerts and overlays recorded, touches in flight,
// screen, application, device and keyboard, first responder. Call with a fresh main loop.
void resetWorld();

// One line per view: class, identifier, frame, hidden/alpha and text (debugging failures).
std::string dump(const View* root);

}  // namespace ui::test
