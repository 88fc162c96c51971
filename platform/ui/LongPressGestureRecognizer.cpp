/*
 * Turns a press into a gesture by racing a one-shot timer against movement and lift. A touch arms
 * the timer; if it fires while the state is still Possible the gesture begins, whereas moving too
 * far or lifting the last finger earlier fails it. After that, moves report Changed and the last
 * lift reports Ended.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

namespace ui {

void LongPressGestureRecognizer::touchesBegan(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesBegan(t);
    if (state() != GestureState::Possible || t.empty()) return;
    start_ = t.front()->location;
    // A weak pointer, so a pending timer does not keep the recognizer alive.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_.start((int64_t)std::llround(minimumPressDuration * 1000), [weak] {
        auto self = weak.lock();
        if (self && self->state() == GestureState::Possible && self->hasActiveTouches())
            static_cast<LongPressGestureRecognizer*>(self.get())->setState(GestureState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesMoved(t);
    if (t.empty()) return;
    if (state() == GestureState::Possible) {
        Point p = t.front()->location;
        // With an allowance of 10, a shift of (6, 8) still holds.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) {
            timer_.cancel();
            setState(GestureState::Failed);
        }
    } else if (isActive()) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesEnded(t);
    if (numberOfTouches() > 0) return;
    timer_.cancel();
    if (isActive()) setState(GestureState::Ended);
    else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const std::vector<Touch*>& t) {
    timer_.cancel();
    GestureRecognizer::touchesCancelled(t);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    timer_.cancel();
}

}  // namespace ui
