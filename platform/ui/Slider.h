#pragma once
// A horizontal slider: the value follows the finger along the track between minimum and
// maximum, sending value-changed while moving (or once at the end when not continuous).
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace ui {

class Slider : public Control {
public:
    Slider();
    explicit Slider(const Rect& frame);
    static std::shared_ptr<Slider> create(const Rect& frame = {});
    std::string className() const override { return "Slider"; }
    double minimumValue = 0, maximumValue = 1;
    double value() const { return value_; }
    void setValue(double v, bool animated = false);
    bool continuous = true;
    std::optional<Color> minimumTrackTintColor, maximumTrackTintColor, thumbTintColor;
    ImagePtr thumbImage;
    // The value under a point of the track (in the slider's coordinates).
    double valueAt(Point p) const;

protected:
    bool beginTracking(Point p) override;
    bool continueTracking(Point p) override;
    void endTracking(Point p, bool inside) override;

private:
    double value_ = 0;
};

}  // namespace ui
