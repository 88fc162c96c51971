#pragma once
// Keyed animations added to a view's layer: a basic from-to animation of one key path, a
// keyframe animation (values or a quadratic path) and a group. Key paths: "position",
// "bounds", "opacity", "backgroundColor", "transform", "transform.scale", "transform.scale.x",
// "transform.scale.y", "transform.rotation" (also ".z"), "transform.translation.x"/".y".
// They change only the presentation values; the model stays as set.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/LoopTimer.h"

namespace ui {

class Layer;
class LayerAnimation;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(LayerAnimation&) {}
    virtual void animationDidStop(LayerAnimation&, bool /*finished*/) {}
};

using AnimationSamples = std::vector<std::pair<std::string, AnimatedValue>>;

class LayerAnimation : public std::enable_shared_from_this<LayerAnimation> {
public:
    static constexpr double kRepeatForever = std::numeric_limits<double>::infinity();
    virtual ~LayerAnimation();

    double duration = 0.25;        // seconds
    double beginTime = 0;          // seconds after being added
    double repeatCount = 0;        // 0 and 1 both play once
    bool autoreverses = false;
    AnimationCurve timing = AnimationCurve::Linear;
    bool removedOnCompletion = true;
    bool fillForwards = false;     // keep the last value after the end
    std::weak_ptr<AnimationDelegate> delegate;
    std::function<void(bool finished)> completion;

    // Values at progress t (0..1, after the timing curve) for the keys this animation drives.
    virtual void sample(double t, AnimationSamples& out) const = 0;
    // Total seconds from begin to end (infinite for repeat forever).
    double activeDuration() const;
    bool isFinished() const { return finished_; }
    // Samples at a clock time; empty when not active and not filling.
    AnimationSamples samplesAt(int64_t nowMs) const;

private:
    friend class Layer;
    void started(Layer* layer);
    void stopped(bool finished);
    Layer* layer_ = nullptr;
    int64_t addedAtMs_ = 0;
    bool finished_ = false;
    detail::LoopTimer timer_;
};

class BasicAnimation : public LayerAnimation {
public:
    BasicAnimation() = default;
    BasicAnimation(std::string keyPath, AnimatedValue from, AnimatedValue to)
        : keyPath(std::move(keyPath)), fromValue(std::move(from)), toValue(std::move(to)) {}
    static std::shared_ptr<BasicAnimation> make(std::string keyPath, AnimatedValue from, AnimatedValue to,
                                                double duration);
    std::string keyPath;
    AnimatedValue fromValue;
    AnimatedValue toValue;
    void sample(double t, AnimationSamples& out) const override;
};

// A quadratic curve from start to end bending towards control.
struct QuadraticPath {
    Point start, control, end;
    Point at(double t) const;
};

class KeyframeAnimation : public LayerAnimation {
public:
    std::string keyPath;
    std::vector<AnimatedValue> values;
    std::vector<double> keyTimes;         // 0..1, one per value; even spacing when empty
    std::optional<QuadraticPath> path;    // for "position": overrides values
    void sample(double t, AnimationSamples& out) const override;
};

class AnimationGroup : public LayerAnimation {
public:
    // Each member runs on the group's timeline with its own beginTime and duration.
    std::vector<std::shared_ptr<LayerAnimation>> animations;
    void sample(double t, AnimationSamples& out) const override;
};

namespace detail {
Point layerPresentationPoint(const View* v, const char* key, Point base);
Rect layerPresentationRect(const View* v, const char* key, Rect base);
double layerPresentationDouble(const View* v, const char* key, double base);
AffineTransform layerPresentationTransform(const View* v, AffineTransform base);
}  // namespace detail

}  // namespace ui
