#pragma once
// Recognises a number of quick taps with a number of fingers; a finger moving more than
// 10 points, or a pause of over 0.35 s between taps, fails it.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LoopTimer.h"

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    Point start_;
    int taps_ = 0;
    size_t maxTouches_ = 0;
    detail::LoopTimer gapTimer_;
};

}  // namespace ui
