/*
 * Tracks the centroid of the touching fingers in root coordinates and derives the other values
 * from it. Translation is last_ minus origin_, so moving origin_ is how the zero point is set,
 * reset or corrected when a finger lifts. Results are turned into a view's own coordinates only
 * when asked for.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/View.h"

namespace ui {

static const double kPanSlop = 10;

Point PanGestureRecognizer::centroid() const { return locationInView(nullptr); }

// A root-space vector expressed in v's coordinates (through its transforms, without offset).
static Point vectorIn(const View* v, Point d) {
    if (!v) return d;
    // Mapping the zero point too and subtracting cancels the view's position.
    Point a = v->convertPointFrom({0, 0}, nullptr);
    Point b = v->convertPointFrom(d, nullptr);
    return b - a;
}

static Point vectorFrom(const View* v, Point d) {
    if (!v) return d;
    Point a = v->convertPointTo({0, 0}, nullptr);
    Point b = v->convertPointTo(d, nullptr);
    return b - a;
}

Point PanGestureRecognizer::translationInView(const View* v) const { return vectorIn(v, last_ - origin_); }

// In root space, with last_ at (150, 80), a translation of (10, 0) puts origin_ at (140, 80).
void PanGestureRecognizer::setTranslation(Point t, const View* v) { origin_ = last_ - vectorFrom(v, t); }

Point PanGestureRecognizer::velocityInView(const View* v) const { return vectorIn(v, velocity_); }

void PanGestureRecognizer::touchesBegan(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesBegan(t);
    if (numberOfTouches() > maximumNumberOfTouches) {
        if (isActive()) setState(GestureState::Ended);
        else setState(GestureState::Failed);
        return;
    }
    if (state() == GestureState::Possible) {
        origin_ = last_ = centroid();
        lastMs_ = t.empty() ? 0 : t.front()->timestampMs;
        velocity_ = {};
    }
}

void PanGestureRecognizer::touchesMoved(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesMoved(t);
    if (isOver()) return;
    Point c = centroid();
    int64_t ms = t.empty() ? lastMs_ : t.front()->timestampMs;
    // 8 points in 16 ms give 500 points per second; an equal timestamp keeps the old velocity.
    if (ms > lastMs_) velocity_ = (c - last_) * (1000.0 / double(ms - lastMs_));
    last_ = c;
    lastMs_ = ms;
    if (state() == GestureState::Possible) {
        if (numberOfTouches() < minimumNumberOfTouches) return;
        Point d = c - origin_;
        // origin_ stays put, so the translation at Began already includes these 10 points.
        if (std::hypot(d.x, d.y) < kPanSlop) return;
        setState(GestureState::Began);
    } else {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<Touch*>& t) {
    GestureRecognizer::touchesEnded(t);
    if (numberOfTouches() > 0) {
        // A finger lifted: keep the translation continuous around the new centroid.
        Point c = centroid();
        // With origin 120, a centroid jumping from 150 to 100 moves origin to 70, so the
        // translation stays 30.
        origin_ = origin_ + (c - last_);
        last_ = c;
        return;
    }
    if (isActive()) setState(GestureState::Ended);
    else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    velocity_ = {};
}

}  // namespace ui
