#pragma once
// Two fingers moving apart or together: scale is the current spread over the spread when
// both were down; begins once the scale moved by 2 %.
#include "platform/ui/GestureRecognizer.h"

namespace ui {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale() const { return scale_; }
    void setScale(double s);
    double velocity() const { return velocity_; }  // scale per second

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    double spread() const;
    double startSpread_ = 0;
    double scale_ = 1;
    double base_ = 1;
    double velocity_ = 0;
    int64_t lastMs_ = 0;
};

}  // namespace ui
