/*
 * Keeps a tree of views and the model values that place and draw them. Position is stored as
 * centre, bounds and transform; frame() is derived from these, and the coordinate conversions and
 * hit testing use the same three. Setters pass the old and new value to the Animator before
 * storing, so the fields hold the final value at once while the presentation methods compute the
 * one on screen. Tree changes go through attach and detachChild, which keep subviews_ and the raw
 * superview_ pointers in step and call the hooks. Size changes run autoresizing, then mark the
 * view for a layout pass.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/LayoutScheduler.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// One first responder for all trees. It is a raw pointer, so the destructor and
// removeFromSuperview have to clear it.
View* gFirstResponder = nullptr;
}

View::View() : layer_(this) { detail::registerView(this); }

View::View(const Rect& frame) : View() { setFrame(frame); }

View::~View() {
    detail::cancelAnimationsOf(this);
    if (gFirstResponder == this) gFirstResponder = nullptr;
    // Subviews and recognizers may be owned elsewhere too and outlive this view, so their raw back
    // pointers are cleared.
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& g : gestures_) g->setViewRaw(nullptr);
    detail::unregisterView(this);
}

std::shared_ptr<View> View::create(const Rect& frame) { return std::make_shared<View>(frame); }

// --- geometry

Rect View::frame() const {
    // Built around the centre so the transform pivots there; the bounds origin plays no part.
    // Bounds of 100x40 with centre (50,20) give (-50,-20,100,40), then the frame (0,0,100,40).
    Rect local{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()};
    Rect r = transform_.isIdentity() ? local : transform_.applyToRect(local);
    return r.offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) {
    // With a transform the frame is undefined; keep it meaning "centre and untransformed size".
    setCenter(f.center());
    // Starts from the current bounds so that their origin, which offsets the subviews, survives a
    // frame change.
    Rect b = bounds_;
    b.size = f.size;
    setBounds(b);
}

void View::setBounds(const Rect& b) {
    if (b == bounds_) return;
    Animator::recordChange(this, AnimatedProperty::Bounds, bounds_, b);
    Size old = bounds_.size;
    bounds_ = b;
    // Moving only the bounds origin skips all of this. On a size change the subviews are
    // autoresized first, so boundsSizeChanged sees them already adjusted.
    if (old != b.size) {
        applyAutoresizing(old);
        setNeedsLayout();
        boundsSizeChanged(old);
    }
}

void View::setCenter(Point c) {
    if (c == center_) return;
    Animator::recordChange(this, AnimatedProperty::Center, center_, c);
    center_ = c;
}

void View::setTransform(const AffineTransform& t) {
    if (t == transform_) return;
    Animator::recordChange(this, AnimatedProperty::Transform, transform_, t);
    transform_ = t;
}

void View::applyAutoresizing(Size old) {
    if (!autoresizesSubviews_) return;
    double dw = bounds_.width() - old.width, dh = bounds_.height() - old.height;
    for (auto& s : subviews_) {
        unsigned m = s->autoresizingMask_;
        if (!m) continue;
        // Taken from centre and bounds, not frame(), so a subview's transform does not distort the
        // sums.
        Rect f{s->center_.x - s->bounds_.width() / 2, s->center_.y - s->bounds_.height() / 2, s->bounds_.width(),
               s->bounds_.height()};
        // Splits the parent's growth along one axis among the flexible parts, in proportion to
        // their old sizes. With lead 20, length 60, trail 20 and delta 40, flexible lead and
        // length take 10 and 30, giving lead 30 and length 90; the trail stays 20.
        auto distribute = [](double delta, double lead, double len, double trail, bool fl, bool fw, bool ft,
                             double& outLead, double& outLen) {
            double parts[3] = {fl ? lead : 0, fw ? len : 0, ft ? trail : 0};
            int flex = fl + fw + ft;
            // With nothing flexible on this axis the outputs keep the position and length they
            // were given.
            if (!flex) return;
            double total = parts[0] + parts[1] + parts[2];
            double share[3];
            for (int i = 0; i < 3; ++i) {
                bool on = i == 0 ? fl : i == 1 ? fw : ft;
                // When the flexible parts add up to zero or less there is no proportion to use, so
                // the delta is split evenly.
                share[i] = !on ? 0 : total > 0 ? delta * parts[i] / total : delta / flex;
            }
            outLead = lead + share[0];
            outLen = len + share[1];
        };
        double x = f.x(), w = f.width(), y = f.y(), h = f.height();
        distribute(dw, f.x(), f.width(), old.width - f.maxX(), m & FlexibleLeftMargin, m & FlexibleWidth,
                   m & FlexibleRightMargin, x, w);
        distribute(dh, f.y(), f.height(), old.height - f.maxY(), m & FlexibleTopMargin, m & FlexibleHeight,
                   m & FlexibleBottomMargin, y, h);
        s->setCenter({x + w / 2, y + h / 2});
        // Goes through the setter, so a changed size carries on to the subview's own subviews.
        s->setBounds({s->bounds_.origin, {w, h}});
    }
}

// --- look

void View::setHidden(bool hidden) { hidden_ = hidden; }

void View::setAlpha(double a) {
    // Clamped before the comparison, so setting 1.5 on a view at alpha 1 is no change and records
    // nothing.
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    Animator::recordChange(this, AnimatedProperty::Alpha, alpha_, a);
    alpha_ = a;
}

void View::setBackgroundColor(std::optional<Color> c) {
    // With no current colour, the animation starts from the target colour at alpha 0, so it fades
    // in without passing through another hue. Clearing the colour is not recorded and takes effect
    // at once.
    if (c && Animator::isInAnimationBlock())
        Animator::recordChange(this, AnimatedProperty::BackgroundColor, backgroundColor_.value_or(c->withAlpha(0)), *c);
    backgroundColor_ = c;
}

// --- hierarchy

std::shared_ptr<View> View::superview() const {
    return superview_ ? superview_->shared_from_this() : nullptr;
}

// Single entry point for adding, moving and reordering. A null view, this view itself or one of
// its ancestors is ignored, since an ancestor would close a cycle.
void View::attach(const std::shared_ptr<View>& view, size_t index) {
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    // Read before the links change, to be compared with the new window at the end.
    Window* oldWindow = view->window();
    std::shared_ptr<View> keep = view;
    // Reordering within the same parent calls no hooks and marks no layout.
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t at = it - subviews_.begin();
        subviews_.erase(it);
        // The index was counted with the view still in the list. Bringing A to the front of
        // [A,B,C] passes 3; after the erase it becomes 2, giving [B,C,A].
        if (index > at) --index;
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        return;
    }
    // Called while the old superview link is still in place; didMoveToSuperview below runs with
    // the new one.
    view->willMoveToSuperview(this);
    if (view->superview_) view->superview_->detachChild(view.get());
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = this;
    view->setNeedsLayout();
    setNeedsLayout();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    if (oldWindow != view->window()) view->notifyWindowChange(oldWindow);
}

void View::detachChild(View* child) {
    // The hook runs while the child is still in the list. The child's own move hooks are left to
    // the callers.
    willRemoveSubview(child);
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& v) { return v.get() == child; });
    if (it != subviews_.end()) subviews_.erase(it);
    child->superview_ = nullptr;
}

void View::addSubview(const std::shared_ptr<View>& v) { attach(v, subviews_.size()); }
void View::insertSubview(const std::shared_ptr<View>& v, size_t index) { attach(v, index); }

void View::insertSubviewBelow(const std::shared_ptr<View>& v, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view at the back here, and at the front in insertSubviewAbove.
    attach(v, it == subviews_.end() ? 0 : it - subviews_.begin());
}

void View::insertSubviewAbove(const std::shared_ptr<View>& v, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    attach(v, it == subviews_.end() ? subviews_.size() : it - subviews_.begin() + 1);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& v) {
    if (v && v->superview_ == this) attach(v, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& v) {
    if (v && v->superview_ == this) attach(v, 0);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // The parent may hold the last reference, so this one keeps the view alive through the hooks
    // below. It requires the view to be owned by a shared_ptr.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    parent->detachChild(this);
    parent->setNeedsLayout();
    // The links inside the removed subtree are intact, so a responder deep within it is still
    // found after the detach.
    if (gFirstResponder && (gFirstResponder == this || gFirstResponder->isDescendantOf(this)))
        gFirstResponder->resignFirstResponder();
    didMoveToSuperview();
    if (oldWindow) notifyWindowChange(oldWindow);
}

void View::notifyWindowChange(Window* /*oldWindow*/) {
    didMoveToWindow();
    // A copy, because a hook may add or remove subviews during the walk.
    auto children = subviews_;
    for (auto& s : children) s->notifyWindowChange(nullptr);
}

bool View::containsSubview(const View* v) const {
    return std::any_of(subviews_.begin(), subviews_.end(), [&](const ViewPtr& s) { return s.get() == v; });
}

bool View::isDescendantOf(const View* v) const {
    // The walk starts at this view, so a view counts as its own descendant; attach and endEditing
    // rely on that.
    for (const View* p = this; p; p = p->superview_)
        if (p == v) return true;
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Tags default to 0, so searching for 0 on an untagged view returns that view itself.
    if (tag_ == tag) return shared_from_this();
    for (auto& s : subviews_)
        if (auto f = s->viewWithTag(tag)) return f;
    return nullptr;
}

std::shared_ptr<View> View::viewWithIdentifier(const std::string& id) {
    if (identifier_ == id) return shared_from_this();
    for (auto& s : subviews_)
        if (auto f = s->viewWithIdentifier(id)) return f;
    return nullptr;
}

View* View::rootView() {
    View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // Only the root can be the window; a tree topped by a plain view gives null.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// --- layout

void View::setNeedsLayout() {
    needsLayout_ = true;
    detail::scheduleLayoutPass();
}

void View::layoutIfNeeded() {
    // Lay out from the topmost marked ancestor, so a child's constraints see final parents.
    if (needsLayout_) {
        // Cleared before the call, so a mark set during layoutSubviews stays for a later pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Unmarked views are descended through as well, because setNeedsLayout does not mark ancestors
    // and a marked view may sit below a clean one. The copy guards against layouts that change the
    // list.
    auto children = subviews_;
    for (auto& s : children) s->layoutIfNeeded();
}

void View::layoutSubviews() { resolveConstraintsOfSubviews(); }

void View::resolveConstraintsOfSubviews() { detail::resolveConstraints(this); }

Size View::sizeThatFits(Size) const {
    Size s = intrinsicContentSize();
    // One missing dimension is enough to fall back to the current size, which makes sizeToFit keep
    // it.
    if (s.width < 0 || s.height < 0) return bounds_.size;
    return s;
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame({f.origin, s});
}

void View::invalidateIntrinsicContentSize() {
    // A view without constraints of its own is not sized by its content here, so nothing is
    // marked.
    if (superview_ && !constraints_.empty()) superview_->setNeedsLayout();
}

// --- coordinates

Point View::pointToSuperview(Point p) const {
    // Measures from the middle of the bounds, applies the transform there, then moves to the
    // centre. With bounds (0,30,100,100) and centre (50,50), the point (10,40) becomes (-40,-40),
    // then (10,10).
    Point local{p.x - bounds_.x() - bounds_.width() / 2, p.y - bounds_.y() - bounds_.height() / 2};
    if (!transform_.isIdentity()) local = transform_.apply(local);
    return {local.x + center_.x, local.y + center_.y};
}

Point View::pointFromSuperview(Point p) const {
    Point local{p.x - center_.x, p.y - center_.y};
    if (!transform_.isIdentity()) {
        AffineTransform inv;
        // A transform that cannot be inverted, such as a scale of 0, is left out and only the
        // offsets apply.
        if (transform_.invert(inv)) local = inv.apply(local);
    }
    return {local.x + bounds_.x() + bounds_.width() / 2, local.y + bounds_.y() + bounds_.height() / 2};
}

Point View::convertPointTo(Point p, const View* to) const {
    // Up to the root, then down to the target.
    const View* v = this;
    while (v && v != to) {
        // Stops at the nearest ancestor that also contains the target. A null target never
        // matches, so the climb ends at the root.
        if (to && to->isDescendantOf(v)) break;
        if (!v->superview_) break;
        p = v->pointToSuperview(p);
        v = v->superview_;
    }
    if (!to || v == to) return p;
    std::vector<const View*> chain;
    // Collected from the target upwards and applied in reverse, because each step down needs the
    // point in the parent's coordinates.
    for (const View* t = to; t && t != v; t = t->superview_) chain.push_back(t);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
    return p;
}

Point View::convertPointFrom(Point p, const View* from) const {
    if (!from) {
        // From the root's coordinates.
        std::vector<const View*> chain;
        // The root itself is left out: its own coordinates are the starting point.
        for (const View* t = this; t->superview_; t = t->superview_) chain.push_back(t);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
        return p;
    }
    return from->convertPointTo(p, this);
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
    // All four corners are converted because a rotation can make any of them the extreme; the
    // result is the upright box around them.
    Point c[4] = {convertPointTo({r.minX(), r.minY()}, to), convertPointTo({r.maxX(), r.minY()}, to),
                  convertPointTo({r.minX(), r.maxY()}, to), convertPointTo({r.maxX(), r.maxY()}, to)};
    double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& q : c) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    Point c[4] = {convertPointFrom({r.minX(), r.minY()}, from), convertPointFrom({r.maxX(), r.minY()}, from),
                  convertPointFrom({r.minX(), r.maxY()}, from), convertPointFrom({r.maxX(), r.maxY()}, from)};
    double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& q : c) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    return {x0, y0, x1 - x0, y1 - y0};
}

// --- touches

bool View::pointInside(Point p) const { return bounds_.contains(p); }

std::shared_ptr<View> View::hitTest(Point p) {
    // Failing here rules out the whole subtree, so an interactive child of a disabled view is not
    // hit either.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Later subviews are in front, so they are tried first. A child is reached only if the point
    // is also inside this view, whether or not it clips.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (auto hit = (*it)->hitTest((*it)->pointFromSuperview(p))) return hit;
    }
    return shared_from_this();
}

void View::touchesBegan(const std::vector<Touch*>& t) {
    // Touches climb until an override handles them without passing them on; at the root they are
    // dropped.
    if (superview_) superview_->touchesBegan(t);
}
void View::touchesMoved(const std::vector<Touch*>& t) {
    if (superview_) superview_->touchesMoved(t);
}
void View::touchesEnded(const std::vector<Touch*>& t) {
    if (superview_) superview_->touchesEnded(t);
}
void View::touchesCancelled(const std::vector<Touch*>& t) {
    if (superview_) superview_->touchesCancelled(t);
}

// --- gestures

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g || std::find(gestures_.begin(), gestures_.end(), g) != gestures_.end()) return;
    // A recognizer belongs to one view at a time, so adding it here takes it off its former view.
    if (View* old = g->view()) old->removeGestureRecognizer(g);
    gestures_.push_back(g);
    g->setViewRaw(this);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    auto it = std::find(gestures_.begin(), gestures_.end(), g);
    if (it == gestures_.end()) return;
    // Unlinked before the erase, which may release the last reference to it.
    g->setViewRaw(nullptr);
    gestures_.erase(it);
}

// --- first responder

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    if (gFirstResponder == this) return true;
    // The current holder may refuse by overriding resignFirstResponder, and then the focus stays
    // where it is.
    if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
    gFirstResponder = this;
    return true;
}

bool View::resignFirstResponder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

bool View::isFirstResponder() const { return gFirstResponder == this; }

View* View::currentFirstResponder() { return gFirstResponder; }

bool View::endEditing(bool) {
    // The flag is ignored: a responder that refuses to resign keeps the focus, and the result is
    // false, as when there is none inside.
    if (gFirstResponder && gFirstResponder->isDescendantOf(this)) return gFirstResponder->resignFirstResponder();
    return false;
}

// --- presentation

Point View::presentationCenter() const {
    Point p = center_;
    // A running block animation replaces the model value, and keyed layer animations are then
    // applied on top of that result. Bounds, alpha and transform follow the same order.
    if (auto a = detail::runningAnimation(this, AnimatedProperty::Center))
        p = std::get<Point>(a->valueAt(detail::nowMs()));
    return layer_.animations().empty() ? p : detail::layerPresentationPoint(this, "position", p);
}

Rect View::presentationBounds() const {
    Rect b = bounds_;
    if (auto a = detail::runningAnimation(this, AnimatedProperty::Bounds))
        b = std::get<Rect>(a->valueAt(detail::nowMs()));
    return layer_.animations().empty() ? b : detail::layerPresentationRect(this, "bounds", b);
}

double View::presentationAlpha() const {
    double v = alpha_;
    if (auto a = detail::runningAnimation(this, AnimatedProperty::Alpha))
        v = std::get<double>(a->valueAt(detail::nowMs()));
    return layer_.animations().empty() ? v : detail::layerPresentationDouble(this, "opacity", v);
}

AffineTransform View::presentationTransform() const {
    AffineTransform t = transform_;
    if (auto a = detail::runningAnimation(this, AnimatedProperty::Transform))
        t = std::get<AffineTransform>(a->valueAt(detail::nowMs()));
    return layer_.animations().empty() ? t : detail::layerPresentationTransform(this, t);
}

std::optional<Color> View::presentationBackgroundColor() const {
    // Only block animations count for the colour; layer animations are not consulted.
    if (auto a = detail::runningAnimation(this, AnimatedProperty::BackgroundColor))
        return std::get<Color>(a->valueAt(detail::nowMs()));
    return backgroundColor_;
}

Rect View::presentationFrame() const {
    // Same sums as frame(), but from the three values on screen, so it agrees with frame() when
    // nothing is animating.
    Rect b = presentationBounds();
    Point c = presentationCenter();
    AffineTransform t = presentationTransform();
    Rect local{-b.width() / 2, -b.height() / 2, b.width(), b.height()};
    Rect r = t.isIdentity() ? local : t.applyToRect(local);
    return r.offsetBy(c.x, c.y);
}

bool View::hasRunningAnimations() const {
    return detail::runningAnimationCount(this) > 0 || !layer_.animations().empty();
}

void View::removeAllAnimations() {
    detail::cancelAnimationsOf(this);
    layer_.removeAllAnimations();
}

}  // namespace ui
