#pragma once
// The device's main screen: 1024 × 768 points in landscape at scale 2, and its brightness.
#include "platform/ui/Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& main();
    Rect bounds() const { return bounds_; }
    // Tests may pick another size (portrait, a phone).
    void setBounds(const Rect& b) { bounds_ = b; }
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    double brightness() const { return brightness_; }
    void setBrightness(double b);
    // The long and short sides.
    double longSide() const;
    double shortSide() const;
    void reset();

private:
    Rect bounds_{0, 0, 1024, 768};
    double scale_ = 2;
    double brightness_ = 0.5;
};

}  // namespace ui
