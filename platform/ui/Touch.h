#pragma once
// One finger on the screen, as delivered to views and gesture recognizers.
#include <cstdint>
#include <memory>

#include "platform/ui/Geometry.h"

namespace ui {

class View;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    View* root = nullptr;          // the tree the touch is in (a window, or a bare root in tests)
    Point location;                // in the root's coordinates
    Point previousLocation;
    int64_t timestampMs = 0;       // the main run loop's clock
    int tapCount = 1;
    std::weak_ptr<View> view;      // the view hit when the touch began

    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};

}  // namespace ui
