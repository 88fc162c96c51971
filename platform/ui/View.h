#pragma once
// The headless view: geometry, hierarchy, look, layout (constraints and autoresizing), hit
// testing and touch delivery. Views are owned by std::shared_ptr; the superview link is weak
// (a raw back pointer the parent clears), so subviews may be added inside constructors.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

namespace ui {

class Window;
class GestureRecognizer;
class Constraint;
class PropertyAnimation;
class ViewController;
struct Touch;

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
    ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Redraw = 3, Center = 4,
    Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight
};

// Marks an intrinsic dimension the view does not have.
constexpr double kNoIntrinsicMetric = -1;

using ViewPtr = std::shared_ptr<View>;

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    static std::shared_ptr<View> create(const Rect& frame = {});

    // --- geometry (model values; see presentation*() for what is on screen mid-animation)
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // --- look
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    double contentScaleFactor() const { return contentScaleFactor_; }
    void setContentScaleFactor(double s) { contentScaleFactor_ = s; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // --- identity
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // A name for tests and debugging dumps ("loginBtn").
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& id) { identifier_ = id; }
    // Readable class name for dumps; subclasses of the kit override it.
    virtual std::string className() const { return "View"; }

    // --- hierarchy
    std::shared_ptr<View> superview() const;
    View* superviewRaw() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    bool containsSubview(const View* view) const;
    bool isDescendantOf(const View* view) const;
    // Depth-first search of this view and its descendants.
    std::shared_ptr<View> viewWithTag(int tag);
    std::shared_ptr<View> viewWithIdentifier(const std::string& id);
    // The window this view is in, or null.
    Window* window() const;
    // The top of this view's tree (itself when it has no superview).
    View* rootView();
    // The controller whose root view this is (for the responder chain).
    ViewController* viewController() const { return controller_; }

    // --- layout
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (if marked) and then its subviews, top-down.
    void layoutIfNeeded();
    // Default: resolves the constraints of the subviews. Overrides call it first.
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // The natural size from content (text, picture); kNoIntrinsicMetric where none.
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    // Re-resolves constraints when content that sizes the view changes.
    void invalidateIntrinsicContentSize();
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = (AutoresizingMask)mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    // Constraints whose first item is this view.
    std::vector<std::shared_ptr<Constraint>>& constraints() { return constraints_; }
    const std::vector<std::shared_ptr<Constraint>>& constraints() const { return constraints_; }

    // --- coordinates (null view: the root of this view's tree)
    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    // Point in this view -> its superview, through the transform about the centre.
    Point pointToSuperview(Point p) const;
    Point pointFromSuperview(Point p) const;

    // --- touches
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool on) { multipleTouchEnabled_ = on; }
    // The deepest visible, interactive view under p (in this view's coordinates).
    virtual std::shared_ptr<View> hitTest(Point p);
    virtual bool pointInside(Point p) const;
    // Controls answer true: a tap recognizer on an ancestor does not take their touches.
    virtual bool blocksAncestorTaps() const { return false; }
    // Default: pass the touches up the responder chain (controller, then superview).
    virtual void touchesBegan(const std::vector<Touch*>& touches);
    virtual void touchesMoved(const std::vector<Touch*>& touches);
    virtual void touchesEnded(const std::vector<Touch*>& touches);
    virtual void touchesCancelled(const std::vector<Touch*>& touches);

    // --- gestures
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // --- first responder
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static View* currentFirstResponder();
    // Resigns the first responder if it is this view or inside it.
    bool endEditing(bool force = true);

    // --- animation (see Animation.h): values on screen now, interpolated mid-flight
    Rect presentationFrame() const;
    Point presentationCenter() const;
    Rect presentationBounds() const;
    double presentationAlpha() const;
    AffineTransform presentationTransform() const;
    std::optional<Color> presentationBackgroundColor() const;
    bool hasRunningAnimations() const;
    // Stops block and keyed animations; their completions see finished == false.
    void removeAllAnimations();

    // --- tree hooks
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

protected:
    // Called after the bounds size changed (autoresizing has run).
    virtual void boundsSizeChanged(Size /*oldSize*/) {}

private:
    friend class PropertyAnimation;
    friend class ViewController;
    friend class Animator;
    void attach(const std::shared_ptr<View>& view, size_t index);
    void detachChild(View* child);
    void notifyWindowChange(Window* oldWindow);
    void applyAutoresizing(Size oldSize);
    void resolveConstraintsOfSubviews();

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    double contentScaleFactor_ = 2;
    bool opaque_ = true;
    Layer layer_;
    int tag_ = 0;
    std::string identifier_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* controller_ = nullptr;
    bool needsLayout_ = true;
    AutoresizingMask autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    std::vector<std::shared_ptr<Constraint>> constraints_;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
};

}  // namespace ui
