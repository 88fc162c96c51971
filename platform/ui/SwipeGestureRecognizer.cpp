/*
 * Judges a stroke by two samples: place and time when the first fingers land, and again when the
 * last one lifts. Distance, direction, duration and finger count are all checked at that final
 * lift.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace ui {

void SwipeGestureRecognizer::touchesBegan(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesBegan(t);
    if (state() != GestureState::Possible || t.empty()) return;
    if (numberOfTouches() == t.size()) {
        start_ = locationInView(nullptr);
        startMs_ = t.front()->timestampMs;
    }
}

void SwipeGestureRecognizer::touchesEnded(const std::vector<Touch*>& t) {
    // Read before the base class handles the lift, because the count is compared with zero
    // afterwards.
    size_t before = numberOfTouches();
    GestureRecognizer::touchesEnded(t);
    if (numberOfTouches() > 0 || state() != GestureState::Possible || t.empty()) return;
    if (before != numberOfTouchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    Point d = t.front()->location - start_;
    bool quick = t.front()->timestampMs - startMs_ <= 500;
    unsigned dir = 0;
    // A move of (60, 20) counts as right, but (60, 40) fails since 60 is not over 80.
    if (std::fabs(d.x) >= 50 && std::fabs(d.x) > 2 * std::fabs(d.y)) dir = d.x > 0 ? SwipeRight : SwipeLeft;
    if (std::fabs(d.y) >= 50 && std::fabs(d.y) > 2 * std::fabs(d.x)) dir = d.y > 0 ? SwipeDown : SwipeUp;
    setState(quick && (dir & direction) ? kGestureRecognized : GestureState::Failed);
}

}  // namespace ui
