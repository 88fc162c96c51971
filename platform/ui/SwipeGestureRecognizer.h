#pragma once
// A quick stroke of at least 50 points, mostly along one of the allowed directions,
// finished within 0.5 s. Discrete: recognised when the finger lifts.
#include "platform/ui/GestureRecognizer.h"

namespace ui {

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = SwipeRight;
    size_t numberOfTouchesRequired = 1;

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;

private:
    Point start_;
    int64_t startMs_ = 0;
};

}  // namespace ui
