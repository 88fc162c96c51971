#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Touch.h"

namespace ui {

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}
std::shared_ptr<Control> Control::create(const Rect& frame) { return std::make_shared<Control>(frame); }

int Control::addTarget(unsigned events, Action action) {
    int id = nextId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

int Control::addTarget(unsigned events, std::function<void()> action) {
    return addTarget(events, [a = std::move(action)](Control&, unsigned) { a(); });
}

void Control::removeTarget(int id) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.id == id; }),
                   targets_.end());
}

void Control::sendActions(unsigned events) {
    auto keep = shared_from_this();
    auto copy = targets_;
    for (auto& t : copy)
        if (t.events & events) t.action(*this, t.events & events);
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(targets_.begin(), targets_.end(), [&](const Target& t) { return t.events & events; });
}

void Control::setEnabled(bool e) {
    enabled_ = e;
    if (!e) highlighted_ = false;
}
void Control::setSelected(bool s) { selected_ = s; }
void Control::setHighlighted(bool h) { highlighted_ = h; }

unsigned Control::state() const {
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

std::shared_ptr<View> Control::hitTest(Point p) {
    if (!enabled_) {
        // A disabled control swallows nothing: touches go to what lies behind it.
        return nullptr;
    }
    return View::hitTest(p);
}

bool Control::isInsideForTracking(Point p) const { return bounds().insetBy(-70, -70).contains(p); }

void Control::touchesBegan(const std::vector<Touch*>& t) {
    if (!enabled_ || t.empty()) return;
    Point p = t.front()->locationInView(this);
    tracking_ = beginTracking(p);
    wasInside_ = true;
    setHighlighted(true);
    sendActions(TouchDown);
}

void Control::touchesMoved(const std::vector<Touch*>& t) {
    if (!tracking_ || t.empty()) return;
    Point p = t.front()->locationInView(this);
    bool inside = isInsideForTracking(p);
    if (inside != wasInside_) setHighlighted(inside);
    wasInside_ = inside;
    sendActions(inside ? TouchDragInside : TouchDragOutside);
    if (!continueTracking(p)) tracking_ = false;
}

void Control::touchesEnded(const std::vector<Touch*>& t) {
    if (t.empty() || !enabled_) return;
    Point p = t.front()->locationInView(this);
    bool inside = isInsideForTracking(p);
    bool wasTracking = tracking_;
    tracking_ = false;
    setHighlighted(false);
    endTracking(p, inside);
    (void)wasTracking;
    sendActions(inside ? TouchUpInside : TouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch*>&) {
    bool was = tracking_ || isHighlighted();
    tracking_ = false;
    setHighlighted(false);
    if (was) sendActions(TouchCancel);
}

}  // namespace ui
