#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace ui {

Point Touch::locationInView(const View* v) const { return v ? v->convertPointFrom(location, nullptr) : location; }
Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFrom(previousLocation, nullptr) : previousLocation;
}

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool on) {
    enabled_ = on;
    if (!on && (state_ == GestureState::Began || state_ == GestureState::Changed)) setState(GestureState::Cancelled);
    if (!on) {
        touches_.clear();
        reset();
    }
}

Point GestureRecognizer::locationInView(const View* v) const {
    if (touches_.empty()) return v ? v->convertPointFrom(lastCentroid_, nullptr) : lastCentroid_;
    Point c;
    for (auto& t : touches_) c = c + t.location;
    c = c * (1.0 / touches_.size());
    return v ? v->convertPointFrom(c, nullptr) : c;
}

void GestureRecognizer::track(const std::vector<Touch*>& touches, bool remove) {
    for (Touch* t : touches) {
        auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& o) { return o.id == t->id; });
        if (remove) {
            if (it != touches_.end()) {
                lastCentroid_ = t->location;
                touches_.erase(it);
            }
        } else if (it != touches_.end()) {
            *it = *t;
        } else {
            touches_.push_back(*t);
        }
    }
    if (!touches_.empty()) {
        Point c;
        for (auto& t : touches_) c = c + t.location;
        lastCentroid_ = c * (1.0 / touches_.size());
    }
}

void GestureRecognizer::touchesBegan(const std::vector<Touch*>& t) { track(t, false); }
void GestureRecognizer::touchesMoved(const std::vector<Touch*>& t) { track(t, false); }
void GestureRecognizer::touchesEnded(const std::vector<Touch*>& t) {
    for (Touch* x : t) lastCentroid_ = x->location;
    track(t, true);
}
void GestureRecognizer::touchesCancelled(const std::vector<Touch*>& t) {
    track(t, true);
    if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible) setState(GestureState::Failed);
}

void GestureRecognizer::reset() { state_ = GestureState::Possible; }

void GestureRecognizer::forgetTouch(int id) {
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.id == id; }),
                   touches_.end());
}

void GestureRecognizer::fail() {
    if (state_ == GestureState::Possible) state_ = GestureState::Failed;
    else if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
}

void GestureRecognizer::setState(GestureState s) {
    if (!enabled_) return;
    if (state_ == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended)) {
        if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldBegin(*this)) {
            state_ = GestureState::Failed;
            return;
        }
    }
    state_ = s;
    if (s == GestureState::Failed || s == GestureState::Possible) return;
    auto keep = shared_from_this();
    auto actions = actions_;
    for (auto& a : actions) a(*this);
}

}  // namespace ui
