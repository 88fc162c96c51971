#pragma once
// A finger held still for minimumPressDuration (0.5 s by default) on the run loop's clock;
// moving more than allowableMovement first fails it. Continuous: Began, Changed, Ended.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LoopTimer.h"

namespace ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void touchesCancelled(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    Point start_;
    detail::LoopTimer timer_;
};

}  // namespace ui
