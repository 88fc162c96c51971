#pragma once
// Follows a dragging finger once it has moved 10 points: translation from where it went
// down, velocity in points per second from the last two samples, location of the centroid.
#include "platform/ui/GestureRecognizer.h"

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    size_t minimumNumberOfTouches = 1;
    size_t maximumNumberOfTouches = 1000;

    // In the coordinates of v (null: the root's).
    Point translationInView(const View* v) const;
    void setTranslation(Point translation, const View* v);
    Point velocityInView(const View* v) const;

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    Point centroid() const;
    Point origin_;      // root coordinates of the zero translation
    Point last_;
    int64_t lastMs_ = 0;
    Point velocity_;    // root coordinates per second
};

}  // namespace ui
