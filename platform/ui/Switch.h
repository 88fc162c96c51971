#pragma once
// An on/off switch (51 × 31); a tap flips it and sends value-changed.
#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    Switch();
    explicit Switch(const Rect& frame);
    static std::shared_ptr<Switch> create(const Rect& frame = {});
    std::string className() const override { return "Switch"; }
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor, thumbTintColor;
    void setFrame(const Rect& f) override;  // keeps its fixed size

protected:
    void endTracking(Point p, bool inside) override;

private:
    bool on_ = false;
};

}  // namespace ui
