/*
 * Builds layout constraints through chained calls and turns them into view frames. A chain
 * collects attributes as pending, a relation installs them on the view, and later modifiers such
 * as offset adjust the ones already installed. Changes to the geometry mark the view and its
 * superview as needing layout. During layout, resolveConstraints orders the constrained subviews
 * by what they refer to and solves each one axis at a time. Targets are raw pointers paired with
 * an id from a registry of live views, so one whose view has gone is skipped.
 */
#include "platform/ui/Constraint.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "platform/ui/View.h"

namespace ui {

namespace detail {

namespace {
// A local static is built on first use, so views created during static initialisation can register
// too.
std::unordered_map<const View*, uint64_t>& liveViews() {
    static std::unordered_map<const View*, uint64_t> m;
    return m;
}
// Starts at 1 because viewIdOf returns 0 for a view that is not registered.
uint64_t nextViewId = 1;
}  // namespace

uint64_t registerView(View* v) {
    uint64_t id = nextViewId++;
    liveViews()[v] = id;
    return id;
}
void unregisterView(View* v) { liveViews().erase(v); }
// The address alone is not enough: a new view may be allocated where a destroyed one stood. Its id
// differs, so old targets do not attach to it.
bool isLiveView(const View* v, uint64_t id) {
    auto it = liveViews().find(v);
    return it != liveViews().end() && it->second == id;
}
uint64_t viewIdOf(const View* v) {
    auto it = liveViews().find(v);
    return it == liveViews().end() ? 0 : it->second;
}

}  // namespace detail

ViewAttribute::ViewAttribute(const View* v, Attribute a)
    : view(const_cast<View*>(v)), viewId(detail::viewIdOf(v)), attribute(a) {}

View* ViewAttribute::live() const { return view && detail::isLiveView(view, viewId) ? view : nullptr; }

ViewAttribute leftOf(const View* v) { return {v, Attribute::Left}; }
ViewAttribute rightOf(const View* v) { return {v, Attribute::Right}; }
ViewAttribute topOf(const View* v) { return {v, Attribute::Top}; }
ViewAttribute bottomOf(const View* v) { return {v, Attribute::Bottom}; }
ViewAttribute widthOf(const View* v) { return {v, Attribute::Width}; }
ViewAttribute heightOf(const View* v) { return {v, Attribute::Height}; }
ViewAttribute centerXOf(const View* v) { return {v, Attribute::CenterX}; }
ViewAttribute centerYOf(const View* v) { return {v, Attribute::CenterY}; }

static double attrOf(const Rect& r, Attribute a) {
    switch (a) {
        case Attribute::Left: return r.minX();
        case Attribute::Right: return r.maxX();
        case Attribute::Top: return r.minY();
        case Attribute::Bottom: return r.maxY();
        case Attribute::Width: return r.width();
        case Attribute::Height: return r.height();
        case Attribute::CenterX: return r.midX();
        case Attribute::CenterY: return r.midY();
    }
    return 0;
}

static bool isHorizontal(Attribute a) {
    return a == Attribute::Left || a == Attribute::Right || a == Attribute::Width || a == Attribute::CenterX;
}

// The superview is marked as well, because a view's constraints are resolved in its superview's
// layout pass.
static void relayout(View* v) {
    if (!v) return;
    if (auto s = v->superviewRaw()) s->setNeedsLayout();
    v->setNeedsLayout();
}

// For a target height of 200, multiplier 0.12 and constant -4 this gives 20; the constant is added
// after scaling.
double Constraint::value(const Rect& targetRect) const {
    if (!hasTarget) return constant;
    return attrOf(targetRect, target.attribute) * multiplier + constant;
}

// Replaces the constant, while the builder's offset adds to it. The view must still exist, as
// firstItem is a raw pointer.
void Constraint::setOffset(double offset) {
    constant = offset;
    relayout(firstItem);
}

void Constraint::uninstall() {
    // Copied to a local because the erase below may drop the last reference to this constraint,
    // after which its members are gone.
    View* v = firstItem;
    if (!v) return;
    auto& list = v->constraints();
    list.erase(std::remove_if(list.begin(), list.end(), [this](const ConstraintPtr& c) { return c.get() == this; }),
               list.end());
    relayout(v);
}

// --- builder

ConstraintChain& ConstraintChain::add(Attribute a) {
    auto c = std::make_shared<Constraint>();
    c->firstItem = view_;
    c->firstAttribute = a;
    pending_.push_back(c);
    return *this;
}

// When replacing, only constraints with the same attribute and relation go. Updating width to
// equal 40 drops an earlier equal width but keeps a minimum width.
static void install(View* view, const ConstraintPtr& c, bool replacing) {
    auto& list = view->constraints();
    if (replacing) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const ConstraintPtr& o) {
                                      return o->firstAttribute == c->firstAttribute && o->relation == c->relation;
                                  }),
                   list.end());
    }
    list.push_back(c);
}

// A null view leaves the constraint without a target, so its constant alone applies.
ConstraintChain& ConstraintChain::relate(Relation r, const View* v) {
    for (auto& c : pending_) {
        c->relation = r;
        c->hasTarget = v != nullptr;
        if (v) c->target = ViewAttribute(v, c->firstAttribute);
    }
    return relate(r, 0.0, true);
}

ConstraintChain& ConstraintChain::relate(Relation r, const ViewAttribute& a) {
    for (auto& c : pending_) {
        c->relation = r;
        c->hasTarget = a.view != nullptr;
        c->target = a;
    }
    return relate(r, 0.0, true);
}

ConstraintChain& ConstraintChain::relate(Relation r, double constant) { return relate(r, constant, false); }

// The other overloads end here. With targetSet true the caller has already filled in the
// constraints, so they are installed as they stand. Clearing pending_ lets the same chain name
// further attributes for another relation.
ConstraintChain& ConstraintChain::relate(Relation r, double constant, bool targetSet) {
    for (auto& c : pending_) {
        if (!targetSet) {
            c->relation = r;
            c->hasTarget = false;
            c->constant = constant;
        }
        if (view_) install(view_, c, replacing_);
        made_.push_back(c);
    }
    pending_.clear();
    relayout(view_);
    return *this;
}

ConstraintChain& ConstraintChain::equalTo(Size s) {
    for (auto& c : pending_) {
        c->relation = Relation::Equal;
        c->hasTarget = false;
        c->constant = c->firstAttribute == Attribute::Height ? s.height : s.width;
    }
    return relate(Relation::Equal, 0.0, true);
}

// Touches only constraints that already have a relation, so it must follow equalTo and the like.
// Repeated calls add up.
ConstraintChain& ConstraintChain::offset(double d) {
    for (auto& c : made_) c->constant += d;
    relayout(view_);
    return *this;
}

ConstraintChain& ConstraintChain::inset(double d) { return insets({d, d, d, d}); }

// Edges equal to a superview 100 wide with an inset of 10 give left 10 and right 90, so a width of
// 80.
ConstraintChain& ConstraintChain::insets(const EdgeInsets& e) {
    for (auto& c : made_) {
        switch (c->firstAttribute) {
            case Attribute::Left: c->constant += e.left; break;
            case Attribute::Top: c->constant += e.top; break;
            case Attribute::Right: c->constant -= e.right; break;
            case Attribute::Bottom: c->constant -= e.bottom; break;
            default: break;
        }
    }
    relayout(view_);
    return *this;
}

// Overwrites the earlier multiplier rather than compounding it, and has no effect on a constraint
// without a target.
ConstraintChain& ConstraintChain::multipliedBy(double m) {
    for (auto& c : made_) c->multiplier = m;
    relayout(view_);
    return *this;
}

ConstraintChain& ConstraintChain::priority(int p) {
    for (auto& c : made_) c->priority = p;
    return *this;
}

// Remake clears the old constraints at once, before the first line is written.
ConstraintMaker::ConstraintMaker(View* view, Mode mode) : view_(view), mode_(mode) {
    if (view_ && mode_ == Mode::Remake) {
        view_->constraints().clear();
        relayout(view_);
    }
}

ConstraintChain& ConstraintMaker::line() {
    // Lines are held by pointer so that the returned reference stays valid when the vector grows.
    lines_.push_back(std::make_unique<ConstraintChain>(view_, mode_ == Mode::Update));
    return *lines_.back();
}

ConstraintMaker make(View* view) { return ConstraintMaker(view, ConstraintMaker::Mode::Make); }
ConstraintMaker update(View* view) { return ConstraintMaker(view, ConstraintMaker::Mode::Update); }
ConstraintMaker remake(View* view) { return ConstraintMaker(view, ConstraintMaker::Mode::Remake); }

// --- resolution

namespace detail {

namespace {

// The untransformed frame (centre and bounds), which is what constraints position.
Rect alignmentRect(const View* v) {
    Size s = v->bounds().size;
    return {v->center().x - s.width / 2, v->center().y - s.height / 2, s.width, s.height};
}

// Gives the target's rectangle in superview coordinates. Siblings are already in that space; views
// elsewhere in the tree need converting.
Rect targetRect(const View* target, View* self, View* superview) {
    if (target == superview) return {0, 0, superview->bounds().width(), superview->bounds().height()};
    if (target == self || target->superviewRaw() == superview) return alignmentRect(target);
    return target->convertRectTo(target->bounds(), superview);
}

struct AxisSolve {
    std::optional<double> lo, hi, mid, len;  // left/top, right/bottom, centre, width/height
    std::vector<const Constraint*> inequalities;
};

// Equalities are gathered first, then a length and a position are derived from them, and
// inequalities adjust the result last, in the order they were installed. Whatever nothing
// determines keeps its current value.
void solveAxis(View* v, View* superview, bool horizontal, Rect& frame) {
    AxisSolve ax;
    for (auto& c : v->constraints()) {
        if (isHorizontal(c->firstAttribute) != horizontal) continue;
        double val;
        if (c->hasTarget) {
            View* t = c->target.live();
            if (!t) continue;
            // A view in another tree shares no coordinates with this one, so the constraint is
            // skipped.
            if (t != superview && t != v && !t->isDescendantOf(superview->rootView())) continue;
            // A view that refers to itself reads the frame being built, which already holds the
            // axis solved before.
            val = c->value(t == v ? frame : targetRect(t, v, superview));
        } else {
            val = c->constant;
        }
        if (c->relation != Relation::Equal) {
            ax.inequalities.push_back(c.get());
            continue;
        }
        // With two equalities on the same slot, the later one wins.
        switch (c->firstAttribute) {
            case Attribute::Left: case Attribute::Top: ax.lo = val; break;
            case Attribute::Right: case Attribute::Bottom: ax.hi = val; break;
            case Attribute::CenterX: case Attribute::CenterY: ax.mid = val; break;
            case Attribute::Width: case Attribute::Height: ax.len = val; break;
        }
    }
    double pos = horizontal ? frame.x() : frame.y();
    double len = horizontal ? frame.width() : frame.height();
    // An explicit length beats one derived from edges. Otherwise left 10 with right 90, or left 10
    // with centre 50, both give 80.
    if (!ax.len) {
        if (ax.lo && ax.hi) ax.len = *ax.hi - *ax.lo;
        else if (ax.lo && ax.mid) ax.len = 2 * (*ax.mid - *ax.lo);
        else if (ax.hi && ax.mid) ax.len = 2 * (*ax.hi - *ax.mid);
    }
    if (!ax.len) {
        Size intrinsic = v->intrinsicContentSize();
        double il = horizontal ? intrinsic.width : intrinsic.height;
        // A negative intrinsic size means there is none on this axis. Height is asked for at the
        // width in frame, so that wrapped text gets the right number of lines.
        if (il >= 0) {
            if (!horizontal) il = v->sizeThatFits({frame.width(), 1e9}).height;
            ax.len = il;
        }
    }
    if (ax.len) len = *ax.len;
    bool loFixed = false, hiFixed = false;
    if (ax.lo) pos = *ax.lo, loFixed = true;
    else if (ax.hi) pos = *ax.hi - len, hiFixed = true;
    else if (ax.mid) pos = *ax.mid - len / 2;
    if (ax.lo && ax.hi) hiFixed = true;

    for (const Constraint* c : ax.inequalities) {
        View* t = c->hasTarget ? c->target.live() : nullptr;
        if (c->hasTarget && !t) continue;
        double val = c->hasTarget ? c->value(t == v ? frame : targetRect(t, v, superview)) : c->constant;
        bool ge = c->relation == Relation::GreaterOrEqual;
        switch (c->firstAttribute) {
            case Attribute::Width: case Attribute::Height:
                if (ge ? len < val : len > val) {
                    // Keeps the far edge in place: right edge 100, length 30 and a minimum of 50
                    // move the position from 70 to 50.
                    if (hiFixed && !loFixed) pos += len - val;
                    len = val;
                }
                break;
            case Attribute::Left: case Attribute::Top:
                if (ge ? pos < val : pos > val) {
                    // With the far edge fixed the view shrinks or grows instead of sliding: 10 to
                    // 100 with left at least 20 becomes 20 to 100.
                    if (hiFixed) len -= val - pos;
                    pos = val;
                }
                break;
            case Attribute::Right: case Attribute::Bottom:
                if (ge ? pos + len < val : pos + len > val) {
                    if (loFixed) len = val - pos;
                    else pos = val - len;
                }
                break;
            case Attribute::CenterX: case Attribute::CenterY:
                if (ge ? pos + len / 2 < val : pos + len / 2 > val) pos = val - len / 2;
                break;
        }
    }
    // Contradictory edges, such as left 90 and right 10, give an empty view rather than a negative
    // size.
    if (len < 0) len = 0;
    if (horizontal) frame.origin.x = pos, frame.size.width = len;
    else frame.origin.y = pos, frame.size.height = len;
}

bool refersToOwnAxis(const View* v, bool horizontal) {
    for (auto& c : v->constraints())
        if (isHorizontal(c->firstAttribute) == horizontal && c->hasTarget && c->target.live() == v &&
            isHorizontal(c->target.attribute) != horizontal)
            return true;
    return false;
}

// Horizontal normally goes first because height may depend on width. If width refers to the view's
// own height, it waits until the vertical axis is solved: height 40 with width equal to it gives
// 40 by 40.
void resolveOne(View* v, View* superview) {
    Rect frame = alignmentRect(v);
    bool hNeedsV = refersToOwnAxis(v, true);
    if (!hNeedsV) solveAxis(v, superview, true, frame);
    solveAxis(v, superview, false, frame);
    if (hNeedsV || refersToOwnAxis(v, false)) solveAxis(v, superview, true, frame);
    // Sets bounds and centre rather than the frame, leaving the transform out of it, and keeps the
    // bounds origin.
    v->setBounds({v->bounds().origin, frame.size});
    v->setCenter({frame.midX(), frame.midY()});
}

}  // namespace

void resolveConstraints(View* superview) {
    std::vector<View*> pending;
    // Subviews without constraints are left where they are.
    for (auto& s : superview->subviews())
        if (!s->constraints().empty()) pending.push_back(s.get());
    if (pending.empty()) return;
    std::set<View*> waiting(pending.begin(), pending.end());
    // Siblings a view refers to are placed first; a cycle is broken in subview order.
    while (!waiting.empty()) {
        bool progressed = false;
        for (View* v : pending) {
            if (!waiting.count(v)) continue;
            bool ready = true;
            for (auto& c : v->constraints()) {
                View* t = c->hasTarget ? c->target.live() : nullptr;
                // Only siblings still waiting hold a view back; the superview and views elsewhere
                // never do.
                if (t && t != v && waiting.count(t)) { ready = false; break; }
            }
            if (!ready) continue;
            resolveOne(v, superview);
            waiting.erase(v);
            progressed = true;
        }
        // Places a single view and then tries the normal order again, since that one may free the
        // others. Each pass therefore removes at least one view, and the loop ends.
        if (!progressed) {
            for (View* v : pending)
                if (waiting.count(v)) {
                    resolveOne(v, superview);
                    waiting.erase(v);
                    break;
                }
        }
    }
}

}  // namespace detail

}  // namespace ui
