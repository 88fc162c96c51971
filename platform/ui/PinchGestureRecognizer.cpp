/*
 * Follows the distance between the first two touches as a ratio. Each move computes base_ times
 * the current spread over startSpread_, so setScale() can rebase a running gesture by replacing
 * both. The gesture starts once the ratio has left 1 by the threshold, and ends when fewer than
 * two fingers remain.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace ui {

double PinchGestureRecognizer::spread() const {
    if (touches_.size() < 2) return 0;
    Point a = touches_[0].location, b = touches_[1].location;
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::setScale(double s) {
    // Later movement scales from the new value.
    base_ = s;
    // After setScale(1) at spread 150, a spread of 180 gives 1.2.
    startSpread_ = spread();
    scale_ = s;
}

void PinchGestureRecognizer::touchesBegan(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesBegan(t);
    if (numberOfTouches() == 2 && state() == GestureState::Possible) {
        startSpread_ = spread();
        base_ = 1;
        scale_ = 1;
        lastMs_ = t.empty() ? 0 : t.front()->timestampMs;
    }
}

void PinchGestureRecognizer::touchesMoved(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesMoved(t);
    // A zero startSpread_ would make the ratio divide by zero.
    if (isOver() || numberOfTouches() < 2 || startSpread_ <= 0) return;
    double s = base_ * spread() / startSpread_;
    int64_t ms = t.empty() ? lastMs_ : t.front()->timestampMs;
    if (ms > lastMs_) velocity_ = (s - scale_) * 1000.0 / double(ms - lastMs_);
    lastMs_ = ms;
    scale_ = s;
    if (state() == GestureState::Possible) {
        if (std::fabs(scale_ - 1) >= 0.02) setState(GestureState::Began);
    } else {
        setState(GestureState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesEnded(t);
    if (numberOfTouches() >= 2) return;
    // One finger left keeps a Possible gesture waiting for a second.
    if (isActive()) setState(GestureState::Ended);
    else if (state() == GestureState::Possible && numberOfTouches() == 0) setState(GestureState::Failed);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale_ = base_ = 1;
    velocity_ = 0;
    startSpread_ = 0;
}

}  // namespace ui
