#pragma once
// Block animations on the main run loop's clock. Inside the block, setting a view's frame,
// bounds, centre, alpha, transform or background colour changes the model value at once and
// records an animation from the value on screen; presentation*() on the view interpolates
// until the end, when the completion runs with finished == true. Tests move the run loop's
// manual clock to step through it.
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;

enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionLayoutSubviews = 1 << 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionRepeat = 1 << 3,
    AnimationOptionAutoreverse = 1 << 4,
    AnimationOptionCurveEaseInOut = 0 << 16,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
    // The keyboard's own curve (7 << 16 as the keyboard notifications report it).
    AnimationOptionCurveKeyboard = 7u << 16,
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// Progress 0..1 after the curve.
double applyCurve(AnimationCurve curve, double t);
AnimationCurve curveFromOptions(unsigned options);

enum class AnimatedProperty { Center, Bounds, Alpha, Transform, BackgroundColor };
using AnimatedValue = std::variant<double, Point, Rect, AffineTransform, Color>;
AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double t);

class Animator {
public:
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        Completion completion = {});
    static void animate(double duration, const std::function<void()>& animations, Completion completion = {});
    // Runs the block with changes applied at once, even inside another animation block.
    static void performWithoutAnimation(const std::function<void()>& changes);
    // True while an animation block is being run.
    static bool isInAnimationBlock();
    // Number of block animations still in flight (tests).
    static size_t runningCount();

    // Called by view setters: records a change inside an animation block.
    static void recordChange(View* view, AnimatedProperty property, const AnimatedValue& from,
                             const AnimatedValue& to);
};

// One property of one view moving in a block animation.
class PropertyAnimation {
public:
    struct Group;
    View* view = nullptr;
    AnimatedProperty property = AnimatedProperty::Alpha;
    AnimatedValue from, to;
    int64_t startMs = 0;
    int64_t durationMs = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool autoreverse = false;
    bool repeat = false;
    std::shared_ptr<Group> group;

    AnimatedValue valueAt(int64_t nowMs) const;
};

namespace detail {
// View teardown and removeAllAnimations.
void cancelAnimationsOf(View* view);
const PropertyAnimation* runningAnimation(const View* view, AnimatedProperty property);
size_t runningAnimationCount(const View* view);
int64_t nowMs();
}  // namespace detail

}  // namespace ui
