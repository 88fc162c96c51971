/*
 * Runs block animations without any per-frame work. animate() pushes a context and runs the block;
 * view setters call recordChange(), which files an interpolation under the view and counts it in
 * the block's group. The value on screen is computed from the clock by valueAt() when asked for. A
 * group ends when its timer fires, or early once its last animation has been replaced or
 * cancelled; a repeating group has no timer and ends only the second way.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/base/RunLoop.h"
#include "platform/ui/LoopTimer.h"
#include "platform/ui/View.h"

namespace ui {

// State shared by the animations of one animate() call. remaining counts those recorded and not
// since replaced or cancelled; interrupted makes the completion report false; done lets the group
// finish only once.
struct PropertyAnimation::Group {
    Animator::Completion completion;
    size_t remaining = 0;
    bool interrupted = false;
    bool done = false;
    detail::LoopTimer timer;
};

namespace {

// The default values describe a block that does not animate, which is what
// performWithoutAnimation() pushes.
struct Context {
    bool animates = false;
    double duration = 0, delay = 0;
    unsigned options = 0;
    std::shared_ptr<PropertyAnimation::Group> group;
};

// The registries live for the whole process and are never destroyed: at exit, running
// animations would otherwise release views and controllers after the run loop is gone.
std::vector<Context>& contexts() {
    static auto* c = new std::vector<Context>;
    return *c;
}

using AnimList = std::vector<std::shared_ptr<PropertyAnimation>>;
// The keys are raw pointers used only for lookup. A view must go through cancelAnimationsOf()
// before it dies, or a later view at the same address would find its entries.
std::unordered_map<const View*, AnimList>& registry() {
    static auto* r = new std::unordered_map<const View*, AnimList>;
    return *r;
}

std::vector<std::shared_ptr<PropertyAnimation::Group>>& liveGroups() {
    static auto* g = new std::vector<std::shared_ptr<PropertyAnimation::Group>>;
    return *g;
}

void finishGroup(const std::shared_ptr<PropertyAnimation::Group>& g, bool finished, bool post) {
    if (g->done) return;
    // Set before the completion runs, so a nested call for the same group returns at once.
    g->done = true;
    g->timer.cancel();
    auto& lg = liveGroups();
    lg.erase(std::remove(lg.begin(), lg.end(), g), lg.end());
    if (!g->completion) return;
    auto fn = std::move(g->completion);
    if (post) base::RunLoop::main().post([fn, finished] { fn(finished); });
    else fn(finished);
}

// Takes one animation off its view; the group ends early once nothing of it is left.
void dropAnimation(const std::shared_ptr<PropertyAnimation>& a, bool interrupted) {
    auto g = a->group;
    if (!g) return;
    // One lost animation marks the whole group: if one of two is replaced, the other plays on
    // until the timer, and the completion then gets false.
    if (interrupted) g->interrupted = true;
    if (g->remaining > 0) --g->remaining;
    // Posted, so that the caller's completion does not run inside the setter or teardown that
    // removed the animation.
    if (g->remaining == 0 && interrupted) finishGroup(g, false, true);
}

}  // namespace

// At t = 0.25, ease-in gives 0.0625, ease-out 0.4375 and ease-in-out 0.125. Input outside 0..1 is
// clamped.
double applyCurve(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case AnimationCurve::Linear: return t;
        case AnimationCurve::EaseIn: return t * t;
        case AnimationCurve::EaseOut: return 1 - (1 - t) * (1 - t);
        case AnimationCurve::EaseInOut: return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    }
    return t;
}

AnimationCurve curveFromOptions(unsigned options) {
    // The curve sits in bits 16 to 18, so the flags in the low bits do not disturb it. Values
    // without a case, 0 among them, mean ease-in-out.
    switch ((options >> 16) & 7) {
        case 1: return AnimationCurve::EaseIn;
        case 2: return AnimationCurve::EaseOut;
        case 3: return AnimationCurve::Linear;
        case 7: return AnimationCurve::EaseOut;  // the keyboard's curve settles like ease-out
        default: return AnimationCurve::EaseInOut;
    }
}

static double lerp(double a, double b, double t) { return a + (b - a) * t; }

AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double t) {
    if (from.index() != to.index()) return t < 1 ? from : to;
    // The case numbers are positions in the AnimatedValue variant; reordering its types means
    // renumbering these.
    switch (to.index()) {
        case 0: return lerp(std::get<0>(from), std::get<0>(to), t);
        case 1: {
            auto a = std::get<Point>(from), b = std::get<Point>(to);
            return Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
        }
        case 2: {
            auto a = std::get<Rect>(from), b = std::get<Rect>(to);
            return Rect{lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                        lerp(a.height(), b.height(), t)};
        }
        case 3: {
            auto a = std::get<AffineTransform>(from), b = std::get<AffineTransform>(to);
            return AffineTransform{lerp(a.a, b.a, t), lerp(a.b, b.b, t),   lerp(a.c, b.c, t),
                                   lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
        }
        case 4: {
            auto a = std::get<Color>(from), b = std::get<Color>(to);
            return Color{lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
        }
    }
    return to;
}

AnimatedValue PropertyAnimation::valueAt(int64_t now) const {
    if (now <= startMs) return from;
    // Also keeps the division below from dividing by zero.
    if (durationMs <= 0) return to;
    double t = double(now - startMs) / durationMs;
    if (repeat || autoreverse) {
        double cycle = autoreverse ? 2.0 : 1.0;
        if (!repeat && t >= cycle) return autoreverse ? from : to;
        t = std::fmod(t, cycle);
        // Folds the second half of an autoreverse cycle back: 300 ms into a 200 ms animation, t =
        // 1.5 becomes 0.5, on the way back.
        if (t > 1) t = 2 - t;
    } else if (t >= 1) {
        return to;
    }
    return interpolate(from, to, applyCurve(curve, t));
}

void Animator::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                       Completion completion) {
    auto group = std::make_shared<PropertyAnimation::Group>();
    group->completion = std::move(completion);
    // With neither duration nor delay the context does not animate, so changes apply at once. A
    // nested block pushes its own context, and the innermost one governs.
    contexts().push_back({duration > 0 || delay > 0, duration, delay, options, group});
    if (animations) animations();
    contexts().pop_back();
    if (group->remaining == 0) {
        // Nothing moved: the completion still runs, on the next turn of the loop.
        group->done = false;
        liveGroups().push_back(group);
        finishGroup(group, true, true);
        return;
    }
    liveGroups().push_back(group);
    if (options & AnimationOptionRepeat) return;  // runs until removed
    // A delay of 0.1 and a duration of 0.3 with autoreverse make 0.7, a timer of 700 ms.
    double total = delay + duration * ((options & AnimationOptionAutoreverse) ? 2 : 1);
    // The group owns the timer that holds this callback, so a strong capture would keep the group
    // alive through itself.
    std::weak_ptr<PropertyAnimation::Group> weak = group;
    group->timer.start((int64_t)std::llround(total * 1000), [weak] {
        auto g = weak.lock();
        if (!g) return;
        // Take this group's animations off their views; the model values are already final.
        for (auto& [view, list] : registry()) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const std::shared_ptr<PropertyAnimation>& a) { return a->group == g; }),
                       list.end());
        }
        for (auto it = registry().begin(); it != registry().end();)
            it = it->second.empty() ? registry().erase(it) : std::next(it);
        // Runs after both passes over the registry, because the completion may start new
        // animations and so change it. It is called directly, as the timer already runs on the
        // loop.
        finishGroup(g, !g->interrupted, false);
    });
}

void Animator::animate(double duration, const std::function<void()>& animations, Completion completion) {
    animate(duration, 0, 0, animations, std::move(completion));
}

void Animator::performWithoutAnimation(const std::function<void()>& changes) {
    // An empty context on top of the stack makes recordChange() ignore changes, even inside an
    // outer animated block.
    contexts().push_back({});
    if (changes) changes();
    contexts().pop_back();
}

bool Animator::isInAnimationBlock() { return !contexts().empty() && contexts().back().animates; }

size_t Animator::runningCount() { return liveGroups().size(); }

void Animator::recordChange(View* view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to) {
    if (contexts().empty() || !contexts().back().animates) return;
    Context& ctx = contexts().back();
    int64_t now = detail::nowMs();
    auto anim = std::make_shared<PropertyAnimation>();
    anim->view = view;
    anim->property = property;
    anim->from = from;
    anim->to = to;
    // The start lies in the future by the delay; until then valueAt() holds the from value.
    anim->startMs = now + (int64_t)std::llround(ctx.delay * 1000);
    anim->durationMs = (int64_t)std::llround(ctx.duration * 1000);
    anim->curve = curveFromOptions(ctx.options);
    anim->repeat = ctx.options & AnimationOptionRepeat;
    anim->autoreverse = ctx.options & AnimationOptionAutoreverse;
    anim->group = ctx.group;
    auto& list = registry()[view];
    // Keeps at most one animation per property of a view. If alpha is halfway through a linear 0
    // to 1 when a new change arrives, the new animation starts at 0.5.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->property != property) continue;
        // Start from what is on screen, so a replaced animation does not jump.
        anim->from = (*it)->valueAt(now);
        auto old = *it;
        list.erase(it);
        // A second change in the same block only takes back the old count, which is raised again
        // below; nothing counts as interrupted. Another block's animation is dropped as
        // interrupted.
        if (old->group != ctx.group) dropAnimation(old, true);
        else if (ctx.group->remaining > 0) --ctx.group->remaining;
        break;
    }
    list.push_back(anim);
    ++ctx.group->remaining;
}

namespace detail {

int64_t nowMs() { return base::RunLoop::main().nowMs(); }

void cancelAnimationsOf(View* view) {
    auto it = registry().find(view);
    if (it == registry().end()) return;
    // Takes the list out and erases the entry first, so the view has no running animations by the
    // time its groups are told.
    AnimList list = std::move(it->second);
    registry().erase(it);
    for (auto& a : list) dropAnimation(a, true);
}

// The pointer is not owning: it is good only until that animation ends, is replaced or is
// cancelled.
const PropertyAnimation* runningAnimation(const View* view, AnimatedProperty property) {
    auto it = registry().find(view);
    if (it == registry().end()) return nullptr;
    for (auto& a : it->second)
        if (a->property == property) return a.get();
    return nullptr;
}

size_t runningAnimationCount(const View* view) {
    auto it = registry().find(view);
    return it == registry().end() ? 0 : it->second.size();
}

}  // namespace detail

}  // namespace ui
