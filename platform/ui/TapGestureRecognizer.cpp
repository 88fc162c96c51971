/*
 * Counts taps by watching fingers go down, move and lift while the state is Possible. Each lift of
 * the last finger closes one tap, and then either recognises the gesture or starts a timer that
 * the next touch down cancels. With two taps required, the first lift sets taps_ to 1 and starts
 * the 350 ms timer, and the second lift reaches 2 and recognises.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace ui {

void TapGestureRecognizer::touchesBegan(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesBegan(t);
    gapTimer_.cancel();
    if (state() != GestureState::Possible) return;
    if (numberOfTouches() == t.size() && !t.empty()) start_ = t.front()->location;
    maxTouches_ = std::max(maxTouches_, numberOfTouches());
    if ((int)numberOfTouches() > numberOfTouchesRequired) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesMoved(t);
    if (state() != GestureState::Possible) return;
    for (Touch* x : t) {
        if (std::hypot(x->location.x - start_.x, x->location.y - start_.y) > 10) {
            setState(GestureState::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesEnded(t);
    if (state() != GestureState::Possible || numberOfTouches() > 0) return;
    // Fingers may lift one by one, so the count is zero by now; the peak tells how many took part
    // in the tap.
    if ((int)maxTouches_ != numberOfTouchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    maxTouches_ = 0;
    if (++taps_ >= numberOfTapsRequired) {
        setState(kGestureRecognized);
        return;
    }
    // The timer callback holds only a weak pointer, so a pending gap does not keep the recognizer
    // alive.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    gapTimer_.start(350, [weak] {
        if (auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock())) {
            self->setState(GestureState::Failed);
            self->reset();
        }
    });
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    taps_ = 0;
    maxTouches_ = 0;
    gapTimer_.cancel();
}

}  // namespace ui
