#pragma once
// Base of the player's control overlays: whether the overlay's bars are shown, and the hooks
// the control container forwards (taps and pans on the video, player events, style changes),
// all doing nothing here.
#include <cstdint>

#include "platform/ui/Geometry.h"
#include "room/KXPlaybackEvents.h"

class KXControlBase : public KXPlaybackEvents {
public:
    bool isShow = false;

    // Hiding outside portrait also hides the status bar; showing, or portrait, shows it.
    virtual void willShow(bool show, bool isAnimate);
    virtual void hideControl() {}
    virtual void controlStyleWillChange(int64_t /*style*/) {}
    virtual void controlStyleDidChange(int64_t /*style*/) {}

    virtual void gestureBeganWithDirection(int32_t /*direction*/) {}
    virtual void gestureMoveTranslation(ui::Point /*translation*/, ui::Point /*velocity*/, int32_t /*direction*/) {}
    virtual void gestureEndWithDirection(int32_t /*direction*/) {}
    virtual void gestureTap() {}
};
