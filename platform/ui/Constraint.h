#pragma once
// Layout constraints and their builder, resolved when the superview lays out. Not a general
// solver: each view's frame is computed per axis from its own constraints (edges, size,
// centre, each relative to the superview, a sibling, a constant or the view's own other
// axis), siblings it refers to first, with labels and images falling back to their
// intrinsic size.
//
//   ui::make(icon).left().bottom().equalTo(tile);
//   ui::make(icon).width().height().equalTo(ui::heightOf(tile)).multipliedBy(0.12);
//   ui::make(title).bottom().equalTo(ui::topOf(icon)).offset(-4);
//   ui::remake(count).right().equalTo(tile);        // clears the view's constraints first
//   ui::update(count).width().equalTo(40);          // replaces the width constraint only
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class View;

enum class Attribute { Left, Right, Top, Bottom, Width, Height, CenterX, CenterY };
enum class Relation { Equal, GreaterOrEqual, LessOrEqual };

// A view and one of its attributes, used as a constraint's target. Holds the view by an
// identity check, so a target that has gone away is simply ignored.
struct ViewAttribute {
    View* view = nullptr;
    uint64_t viewId = 0;
    Attribute attribute = Attribute::Left;
    ViewAttribute() = default;
    ViewAttribute(const View* v, Attribute a);
    View* live() const;
};

ViewAttribute leftOf(const View* v);
ViewAttribute rightOf(const View* v);
ViewAttribute topOf(const View* v);
ViewAttribute bottomOf(const View* v);
ViewAttribute widthOf(const View* v);
ViewAttribute heightOf(const View* v);
ViewAttribute centerXOf(const View* v);
ViewAttribute centerYOf(const View* v);
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute leftOf(const P& v) { return leftOf(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute rightOf(const P& v) { return rightOf(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute topOf(const P& v) { return topOf(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute bottomOf(const P& v) { return bottomOf(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute widthOf(const P& v) { return widthOf(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute heightOf(const P& v) { return heightOf(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute centerXOf(const P& v) { return centerXOf(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ViewAttribute centerYOf(const P& v) { return centerYOf(&*v); }

class Constraint {
public:
    View* firstItem = nullptr;
    Attribute firstAttribute = Attribute::Left;
    Relation relation = Relation::Equal;
    bool hasTarget = false;      // false: the constant alone (width 44)
    ViewAttribute target;
    double multiplier = 1;
    double constant = 0;
    int priority = 1000;

    // Changes the constant (the builder's offset) and re-lays out.
    void setOffset(double offset);
    // Removes the constraint from its view.
    void uninstall();
    // The value the constraint asks for, given the target rectangle in the first item's
    // superview's coordinates (ignored without a target).
    double value(const Rect& targetRect) const;
};

using ConstraintPtr = std::shared_ptr<Constraint>;

class ConstraintMaker;

// The constraints a builder line makes: one per attribute named before equalTo.
class ConstraintChain {
public:
    ConstraintChain(View* view, bool replacing) : view_(view), replacing_(replacing) {}

    ConstraintChain& left() { return add(Attribute::Left); }
    ConstraintChain& right() { return add(Attribute::Right); }
    ConstraintChain& top() { return add(Attribute::Top); }
    ConstraintChain& bottom() { return add(Attribute::Bottom); }
    ConstraintChain& leading() { return add(Attribute::Left); }
    ConstraintChain& trailing() { return add(Attribute::Right); }
    ConstraintChain& width() { return add(Attribute::Width); }
    ConstraintChain& height() { return add(Attribute::Height); }
    ConstraintChain& centerX() { return add(Attribute::CenterX); }
    ConstraintChain& centerY() { return add(Attribute::CenterY); }
    ConstraintChain& edges() { return left().top().right().bottom(); }
    ConstraintChain& size() { return width().height(); }
    ConstraintChain& center() { return centerX().centerY(); }

    // Same attribute of another view.
    ConstraintChain& equalTo(const View* view) { return relate(Relation::Equal, view); }
    ConstraintChain& equalTo(const std::shared_ptr<View>& view) { return relate(Relation::Equal, view.get()); }
    ConstraintChain& equalTo(const ViewAttribute& a) { return relate(Relation::Equal, a); }
    ConstraintChain& equalTo(double constant) { return relate(Relation::Equal, constant); }
    ConstraintChain& equalTo(Size size);  // width() and height()
    ConstraintChain& greaterThanOrEqualTo(const View* v) { return relate(Relation::GreaterOrEqual, v); }
    ConstraintChain& greaterThanOrEqualTo(const std::shared_ptr<View>& v) {
        return relate(Relation::GreaterOrEqual, v.get());
    }
    ConstraintChain& greaterThanOrEqualTo(const ViewAttribute& a) { return relate(Relation::GreaterOrEqual, a); }
    ConstraintChain& greaterThanOrEqualTo(double c) { return relate(Relation::GreaterOrEqual, c); }
    ConstraintChain& lessThanOrEqualTo(const View* v) { return relate(Relation::LessOrEqual, v); }
    ConstraintChain& lessThanOrEqualTo(const std::shared_ptr<View>& v) { return relate(Relation::LessOrEqual, v.get()); }
    ConstraintChain& lessThanOrEqualTo(const ViewAttribute& a) { return relate(Relation::LessOrEqual, a); }
    ConstraintChain& lessThanOrEqualTo(double c) { return relate(Relation::LessOrEqual, c); }

    // Added to every constant of the line.
    ConstraintChain& offset(double d);
    // Moves edges inward: left/top +d, right/bottom -d (widths unchanged).
    ConstraintChain& inset(double d);
    ConstraintChain& insets(const EdgeInsets& e);
    ConstraintChain& multipliedBy(double m);
    ConstraintChain& dividedBy(double d) { return multipliedBy(d != 0 ? 1.0 / d : 1.0); }
    ConstraintChain& priority(int p);

    // The first constraint of the line (keep it to change its offset later).
    ConstraintPtr constraint() const { return made_.empty() ? nullptr : made_.front(); }
    const std::vector<ConstraintPtr>& all() const { return made_; }

private:
    ConstraintChain& add(Attribute a);
    ConstraintChain& relate(Relation r, const View* v);
    ConstraintChain& relate(Relation r, const ViewAttribute& a);
    ConstraintChain& relate(Relation r, double c);
    ConstraintChain& relate(Relation r, double c, bool targetSet);
    View* view_;
    bool replacing_;
    std::vector<ConstraintPtr> made_;
    std::vector<ConstraintPtr> pending_;  // attributes named since the last relation
};

// One per builder call; each attribute starts a new line.
class ConstraintMaker {
public:
    enum class Mode { Make, Update, Remake };
    ConstraintMaker(View* view, Mode mode);

    ConstraintChain& left() { return line().left(); }
    ConstraintChain& right() { return line().right(); }
    ConstraintChain& top() { return line().top(); }
    ConstraintChain& bottom() { return line().bottom(); }
    ConstraintChain& leading() { return line().left(); }
    ConstraintChain& trailing() { return line().right(); }
    ConstraintChain& width() { return line().width(); }
    ConstraintChain& height() { return line().height(); }
    ConstraintChain& centerX() { return line().centerX(); }
    ConstraintChain& centerY() { return line().centerY(); }
    ConstraintChain& edges() { return line().edges(); }
    ConstraintChain& size() { return line().size(); }
    ConstraintChain& center() { return line().center(); }

private:
    ConstraintChain& line();
    View* view_;
    Mode mode_;
    std::vector<std::unique_ptr<ConstraintChain>> lines_;
};

// Builder entry points. The returned maker must not outlive the statement that uses it
// when called on a temporary; use the block forms to write several lines.
ConstraintMaker make(View* view);
ConstraintMaker update(View* view);
ConstraintMaker remake(View* view);
template <class P> requires(!std::is_pointer_v<P>) ConstraintMaker make(const P& v) { return make(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ConstraintMaker update(const P& v) { return update(&*v); }
template <class P> requires(!std::is_pointer_v<P>) ConstraintMaker remake(const P& v) { return remake(&*v); }
template <class P, class F> void makeConstraints(const P& v, F&& f) { auto m = make(&*v); f(m); }
template <class P, class F> void updateConstraints(const P& v, F&& f) { auto m = update(&*v); f(m); }
template <class P, class F> void remakeConstraints(const P& v, F&& f) { auto m = remake(&*v); f(m); }

namespace detail {
// Frames of the constrained subviews of superview, in dependency order.
void resolveConstraints(View* superview);
// Registry of live views, so constraint targets never dangle.
uint64_t registerView(View* v);
void unregisterView(View* v);
bool isLiveView(const View* v, uint64_t id);
uint64_t viewIdOf(const View* v);
}  // namespace detail

}  // namespace ui
