#pragma once
// Delivers touches to a view tree: hit-tests where each touch begins, feeds the gesture
// recognizers of the hit view and its ancestors, lets one of them win (others fail unless
// they recognise simultaneously), and passes the touches to the hit view unless a winning
// recognizer cancels them. Windows and the test helpers both go through here.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace ui {

class TouchDispatcher {
public:
    static TouchDispatcher& shared();

    struct Point2 {
        int id;
        Point location;  // in root coordinates
    };
    // One event: every listed touch in the same phase.
    void dispatch(View* root, TouchPhase phase, const std::vector<Point2>& touches);
    // Cancels everything in flight (tests between cases).
    void reset();
    size_t activeTouchCount() const { return active_.size(); }
    int nextTouchId() { return nextId_++; }

private:
    struct Active {
        Touch touch;
        std::vector<std::shared_ptr<GestureRecognizer>> gestures;
        bool viewBegan = false;
        bool viewCancelled = false;
    };
    std::map<int, Active> active_;
    int nextId_ = 1;
};

}  // namespace ui
