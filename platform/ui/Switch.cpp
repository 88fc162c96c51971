/*
 * Keeps an on/off flag at a fixed size; a touch ending inside flips it before sending
 * ValueChanged, while setOn changes it without sending anything.
 */
#include "platform/ui/Switch.h"

namespace ui {

Switch::Switch() { Control::setFrame({0, 0, 51, 31}); }
Switch::Switch(const Rect& frame) : Switch() { setFrame(frame); }
std::shared_ptr<Switch> Switch::create(const Rect& frame) { return std::make_shared<Switch>(frame); }
void Switch::setOn(bool on, bool) { on_ = on; }
void Switch::setFrame(const Rect& f) { Control::setFrame({f.origin, {51, 31}}); }

void Switch::endTracking(Point, bool inside) {
    if (!inside) return;
    on_ = !on_;
    sendActions(ValueChanged);
}

}  // namespace ui
