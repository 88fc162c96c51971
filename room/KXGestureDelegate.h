#pragma once
// What the gesture view reports; every operation is optional. Directions: 0 not yet known,
// 1 horizontal, 2 vertical on the left half, 3 vertical on the right half.
#include <cstdint>

#include "platform/ui/Geometry.h"

class KXGestureDelegate {
public:
    virtual ~KXGestureDelegate() = default;

    virtual void gestureTap() {}
    virtual void gestureBeganWithDirection(int32_t /*direction*/) {}
    // Translation is the total since the pan began, both in the gesture view's coordinates.
    virtual void gestureMoveTranslation(ui::Point /*translation*/, ui::Point /*velocity*/, int32_t /*direction*/) {}
    virtual void gestureEndWithDirection(int32_t /*direction*/) {}
    // 2 spread apart, 1 pinched together.
    virtual void gesturePinchWithType(int32_t /*type*/) {}
};
