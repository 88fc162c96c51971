/*
 * Maps a touch's horizontal position to a value between the two limits, storing it at each
 * tracking step. The continuous flag decides whether actions go out during the drag or once at its
 * end.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

namespace ui {

Slider::Slider() = default;
Slider::Slider(const Rect& frame) : Control(frame) {}
std::shared_ptr<Slider> Slider::create(const Rect& frame) { return std::make_shared<Slider>(frame); }

void Slider::setValue(double v, bool) {
    // Ordered first because std::clamp needs lo <= hi, and the limits may be given reversed.
    double lo = std::min(minimumValue, maximumValue), hi = std::max(minimumValue, maximumValue);
    value_ = std::clamp(v, lo, hi);
}

double Slider::valueAt(Point p) const {
    double w = bounds().width();
    // For limits 10 and 20 and a width of 200, x = 50 gives 12.5; zero width gives the minimum.
    double t = w > 0 ? std::clamp(p.x / w, 0.0, 1.0) : 0;
    return minimumValue + (maximumValue - minimumValue) * t;
}

bool Slider::beginTracking(Point p) {
    setValue(valueAt(p));
    if (continuous) sendActions(ValueChanged);
    return true;
}

bool Slider::continueTracking(Point p) {
    setValue(valueAt(p));
    if (continuous) sendActions(ValueChanged);
    return true;
}

void Slider::endTracking(Point p, bool) {
    setValue(valueAt(p));
    if (!continuous) sendActions(ValueChanged);
}

}  // namespace ui
