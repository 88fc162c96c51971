#pragma once
// A view that tracks its own touches and sends actions for control events: touch down,
// up inside / outside, cancel, value changed, editing. Enabled, selected and highlighted
// make up its state.
#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum ControlEvent : unsigned {
    TouchDown = 1 << 0,
    TouchDownRepeat = 1 << 1,
    TouchDragInside = 1 << 2,
    TouchDragOutside = 1 << 3,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
    AllTouchEvents = 0x0FFF,
    AllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned {
    StateNormal = 0,
    StateHighlighted = 1 << 0,
    StateDisabled = 1 << 1,
    StateSelected = 1 << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control&, unsigned event)>;
    Control();
    explicit Control(const Rect& frame);
    static std::shared_ptr<Control> create(const Rect& frame = {});
    std::string className() const override { return "Control"; }

    // Returns an id for removeTarget.
    int addTarget(unsigned events, Action action);
    int addTarget(unsigned events, std::function<void()> action);
    void removeTarget(int id);
    void removeAllTargets() { targets_.clear(); }
    // Runs the actions registered for any of these events.
    void sendActions(unsigned events);
    bool hasActions(unsigned events) const;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;

    std::shared_ptr<View> hitTest(Point p) override;
    bool blocksAncestorTaps() const override { return true; }
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void touchesCancelled(const std::vector<Touch*>& touches) override;

protected:
    // Tracking hooks for subclasses (slider, switch); return false to stop tracking.
    virtual bool beginTracking(Point /*p*/) { return true; }
    virtual bool continueTracking(Point /*p*/) { return true; }
    virtual void endTracking(Point /*p*/, bool /*inside*/) {}
    // Touches up to 70 points outside still count as inside while dragging.
    bool isInsideForTracking(Point p) const;

private:
    struct Target {
        int id;
        unsigned events;
        Action action;
    };
    std::vector<Target> targets_;
    int nextId_ = 1;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, wasInside_ = false;
};

}  // namespace ui
