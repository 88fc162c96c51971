/*
 * Computes animated values from the clock on demand and tracks when animations end.
 * Layer::addAnimation calls started, which stamps the start time and sets one timer for the end;
 * when that fires, or the animation is removed earlier, stopped tells the delegate and completion.
 * The detail functions read the layer's map, ask samplesAt for the current values and lay them
 * over the caller's base. samplesAt turns time into progress, applies the timing curve and calls
 * the subclass's sample. Animations must be owned by a shared_ptr, since stopped calls
 * shared_from_this.
 */
#include "platform/ui/LayerAnimation.h"

#include <cmath>

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace ui {

LayerAnimation::~LayerAnimation() = default;

double LayerAnimation::activeDuration() const {
    double reps = repeatCount > 0 ? repeatCount : 1;
    // Returned before multiplying, since a zero duration times infinity is NaN. A finite case:
    // 0.25 s, 3 repeats and autoreverses give 1.5 s.
    if (std::isinf(reps)) return kRepeatForever;
    return duration * reps * (autoreverses ? 2 : 1);
}

AnimationSamples LayerAnimation::samplesAt(int64_t now) const {
    AnimationSamples out;
    double elapsed = (now - addedAtMs_) / 1000.0 - beginTime;
    if (elapsed < 0) return out;
    double active = activeDuration();
    double t;
    if (elapsed >= active) {
        if (!fillForwards && removedOnCompletion) return out;
        if (!fillForwards) return out;
        // An autoreversing animation ends back where it began, so that is the value it holds.
        t = autoreverses ? 0 : 1;
    } else if (duration <= 0) {
        // Only a zero duration repeated forever gets here, and it must not reach the division
        // below.
        t = 1;
    } else {
        double cycle = elapsed / duration;
        if (autoreverses) {
            // One round trip is two cycles: with a duration of 1 s, elapsed 1.25 gives c = 1.25
            // and t = 0.75 on the way back.
            double c = std::fmod(cycle, 2.0);
            t = c > 1 ? 2 - c : c;
        } else {
            t = std::fmod(cycle, 1.0);
        }
    }
    sample(applyCurve(timing, t), out);
    return out;
}

void LayerAnimation::started(Layer* layer) {
    layer_ = layer;
    finished_ = false;
    addedAtMs_ = detail::nowMs();
    if (auto d = delegate.lock()) d->animationDidStart(*this);
    double end = beginTime + activeDuration();
    if (std::isinf(end)) return;
    // The animation owns the timer, so a shared pointer in the callback would make it keep itself
    // alive.
    std::weak_ptr<LayerAnimation> weak = weak_from_this();
    timer_.start((int64_t)std::llround(end * 1000), [weak] {
        if (auto self = weak.lock()) {
            // Set first, so that a later removeAnimation does not report a second, unfinished
            // stop.
            self->finished_ = true;
            Layer* l = self->layer_;
            // Leaves the map before the callbacks run, so they find the key free. With
            // removedOnCompletion false it stays there, which lets a fillForwards value go on
            // showing.
            if (self->removedOnCompletion && l) l->animationEnded(self.get());
            self->stopped(true);
        }
    });
}

void LayerAnimation::stopped(bool finished) {
    timer_.cancel();
    // The delegate or completion may release the last other reference, so this one holds the
    // object until both have run.
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->animationDidStop(*this, finished);
    if (completion) completion(finished);
}

std::shared_ptr<BasicAnimation> BasicAnimation::make(std::string keyPath, AnimatedValue from, AnimatedValue to,
                                                     double duration) {
    auto a = std::make_shared<BasicAnimation>(std::move(keyPath), std::move(from), std::move(to));
    a->duration = duration;
    return a;
}

void BasicAnimation::sample(double t, AnimationSamples& out) const {
    out.push_back({keyPath, interpolate(fromValue, toValue, t)});
}

// At t = 0.5 the weights are 0.25, 0.5 and 0.25: with start and end at y 0 and control at y 20,
// the curve reaches y 10, so it bends towards control without touching it.
Point QuadraticPath::at(double t) const {
    double u = 1 - t;
    return {u * u * start.x + 2 * u * t * control.x + t * t * end.x,
            u * u * start.y + 2 * u * t * control.y + t * t * end.y};
}

void KeyframeAnimation::sample(double t, AnimationSamples& out) const {
    if (path) {
        out.push_back({keyPath.empty() ? "position" : keyPath, path->at(t)});
        return;
    }
    if (values.empty()) return;
    // Handled apart because even spacing divides by n - 1.
    if (values.size() == 1) {
        out.push_back({keyPath, values[0]});
        return;
    }
    size_t n = values.size();
    // Key times count only when there is one per value; otherwise 4 values fall at 0, 1/3, 2/3 and
    // 1.
    auto timeOf = [&](size_t i) { return keyTimes.size() == n ? keyTimes[i] : double(i) / (n - 1); };
    for (size_t i = 0; i + 1 < n; ++i) {
        double a = timeOf(i), b = timeOf(i + 1);
        // The last segment takes any t past the final key time, and the clamp then holds the last
        // value. Likewise a t before the first key time holds the first value. Two equal key times
        // give local 1, a jump to the later value.
        if (t <= b || i + 2 == n) {
            double local = b > a ? (t - a) / (b - a) : 1;
            out.push_back({keyPath, interpolate(values[i], values[i + 1], std::clamp(local, 0.0, 1.0))});
            return;
        }
    }
}

// Members are sampled directly and not started by the group, so it does not run their own timers,
// delegates or completions. As t already went through the group's curve, that curve bends the time
// of all members. With a group of 2 s at t = 0.5, now is 1 s; a member with beginTime 0.5 and
// duration 1 is then at p = 0.5.
void AnimationGroup::sample(double t, AnimationSamples& out) const {
    double now = t * duration;
    for (auto& a : animations) {
        double local = now - a->beginTime;
        if (local < 0) continue;
        double p = a->duration > 0 ? std::min(1.0, local / a->duration) : 1;
        if (local > a->activeDuration() && !a->fillForwards) continue;
        a->sample(applyCurve(a->timing, p), out);
    }
}

// --- Layer

void Layer::addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& key) {
    if (!animation) return;
    // The old animation's stop callbacks run here, before the new one is stored.
    removeAnimation(key);
    animations_[key] = animation;
    animation->started(this);
}

std::shared_ptr<LayerAnimation> Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second;
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    // Keeps the animation alive once its map entry is gone. It is out of the map and detached
    // before stopped runs the callbacks.
    auto a = it->second;
    animations_.erase(it);
    a->layer_ = nullptr;
    if (!a->finished_) a->stopped(false);
}

void Layer::removeAllAnimations() {
    // Walks a copy, since each removal erases from animations_ and its callbacks may change the
    // map further.
    auto all = animations_;
    for (auto& [key, a] : all) removeAnimation(key);
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [k, a] : animations_) keys.push_back(k);
    return keys;
}

void Layer::animationEnded(LayerAnimation* animation) {
    for (auto it = animations_.begin(); it != animations_.end(); ++it) {
        if (it->second.get() == animation) {
            animation->layer_ = nullptr;
            animations_.erase(it);
            return;
        }
    }
}

// Detaches without calling delegates or completions. An animation held elsewhere outlives the
// layer, so its pointer back must be cleared and its timer cancelled.
Layer::~Layer() {
    for (auto& [k, a] : animations_) {
        a->layer_ = nullptr;
        a->timer_.cancel();
    }
}

// --- presentation

namespace detail {

namespace {
template <class F> void forSamples(const View* v, F&& f) {
    // Read once, so that all animations are sampled at the same instant. They are visited in the
    // map's key order, not the order they were added.
    int64_t now = nowMs();
    for (auto& [key, a] : v->layer().animations())
        for (auto& [path, value] : a->samplesAt(now)) f(path, value);
}
}  // namespace

// When several animations drive the same path, the last in key order wins. Samples of another type
// are ignored, and without a match the base comes back unchanged. The Rect and double versions
// follow the same rule.
Point layerPresentationPoint(const View* v, const char* key, Point base) {
    forSamples(v, [&](const std::string& path, const AnimatedValue& val) {
        if (path == key && std::holds_alternative<Point>(val)) base = std::get<Point>(val);
    });
    return base;
}

Rect layerPresentationRect(const View* v, const char* key, Rect base) {
    forSamples(v, [&](const std::string& path, const AnimatedValue& val) {
        if (path == key && std::holds_alternative<Rect>(val)) base = std::get<Rect>(val);
    });
    return base;
}

double layerPresentationDouble(const View* v, const char* key, double base) {
    forSamples(v, [&](const std::string& path, const AnimatedValue& val) {
        if (path == key && std::holds_alternative<double>(val)) base = std::get<double>(val);
    });
    return base;
}

// Partial paths build on the value so far, so a scale and a rotation under different keys combine.
// A whole "transform" replaces the base and whatever earlier keys contributed; only keys after it
// still add to the result.
AffineTransform layerPresentationTransform(const View* v, AffineTransform base) {
    AffineTransform t = base;
    forSamples(v, [&](const std::string& path, const AnimatedValue& val) {
        if (path == "transform" && std::holds_alternative<AffineTransform>(val)) {
            t = std::get<AffineTransform>(val);
            return;
        }
        if (!std::holds_alternative<double>(val)) return;
        double d = std::get<double>(val);
        if (path == "transform.scale") t = AffineTransform::scale(d, d).concat(t);
        else if (path == "transform.scale.x") t = AffineTransform::scale(d, 1).concat(t);
        else if (path == "transform.scale.y") t = AffineTransform::scale(1, d).concat(t);
        else if (path == "transform.rotation" || path == "transform.rotation.z") t = AffineTransform::rotation(d).concat(t);
        else if (path == "transform.translation.x") t = t.concat(AffineTransform::translation(d, 0));
        else if (path == "transform.translation.y") t = t.concat(AffineTransform::translation(0, d));
    });
    return t;
}

}  // namespace detail

}  // namespace ui
