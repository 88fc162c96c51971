/*
 * Drives a view's frame to a target rectangle with a damped spring, one simulation per coordinate.
 * A shared map, keyed by view and key string, owns the running springs: add enters one and starts
 * its display link, each tick goes through step, and stop takes it out again and reports the
 * outcome.
 */
#include "platform/ui/SpringAnimation.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

namespace ui {

namespace {
std::map<std::pair<View*, std::string>, std::shared_ptr<SpringAnimation>>& running() {
    static std::map<std::pair<View*, std::string>, std::shared_ptr<SpringAnimation>> r;
    return r;
}
}  // namespace

SpringAnimation::~SpringAnimation() {
    if (link_) link_->invalidate();
}

void SpringAnimation::add(const std::shared_ptr<SpringAnimation>& a, View* view, const std::string& key) {
    if (!a || !view) return;
    // The earlier spring under this key ends here, its completion getting false before the new one
    // is registered.
    remove(view, key);
    a->view_ = view->weak_from_this();
    a->rawView_ = view;
    a->key_ = key;
    running()[{view, key}] = a;
    // The link's callback holds the spring weakly, since the spring owns the link and a strong
    // capture would make a cycle.
    std::weak_ptr<SpringAnimation> weak = a;
    a->link_ = DisplayLink::create([weak](DisplayLink& l) {
        if (auto s = weak.lock()) s->step(l.duration());
    });
    a->link_->start();
}

void SpringAnimation::remove(View* view, const std::string& key) {
    auto it = running().find({view, key});
    if (it == running().end()) return;
    auto a = it->second;
    a->stop(false);
}

std::shared_ptr<SpringAnimation> SpringAnimation::forKey(View* view, const std::string& key) {
    auto it = running().find({view, key});
    return it == running().end() ? nullptr : it->second;
}

void SpringAnimation::step(double dt) {
    auto v = view_.lock();
    if (!v) {
        stop(false);
        return;
    }
    // Stiffness from speed, damping from bounciness (less damping bounces more).
    double k = 20 + springSpeed * 8;
    // Bounciness 4 gives 0.84 of critical damping and 20 gives 0.2; the clamp keeps some damping
    // at higher values.
    double zeta = std::clamp(1.0 - springBounciness / 25.0, 0.15, 1.0);
    double c = 2 * zeta * std::sqrt(k);
    Rect f = v->frame();
    double cur[4] = {f.x(), f.y(), f.width(), f.height()};
    double target[4] = {toValue.x(), toValue.y(), toValue.width(), toValue.height()};
    bool settled = true;
    for (int i = 0; i < 4; ++i) {
        // Several small steps per frame keep the integration stable.
        for (int s = 0; s < 4; ++s) {
            double a = -k * (cur[i] - target[i]) - c * vel_[i];
            vel_[i] += a * dt / 4;
            cur[i] += vel_[i] * dt / 4;
        }
        if (std::fabs(cur[i] - target[i]) > 0.1 || std::fabs(vel_[i]) > 0.5) settled = false;
    }
    v->setFrame(settled ? toValue : Rect{cur[0], cur[1], cur[2], cur[3]});
    if (settled) stop(true);
}

void SpringAnimation::stop(bool finished) {
    // Erasing the map entry may drop the last owner, so this reference keeps the object alive
    // until the completion returns.
    auto keep = shared_from_this();
    if (link_) link_->invalidate();
    link_.reset();
    running().erase({rawView_, key_});
    if (auto c = std::move(completion)) c(finished);
}

}  // namespace ui
