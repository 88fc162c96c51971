#pragma once
// The on-screen keyboard as text inputs see it: showing and hiding post the keyboard
// notifications with the end frame (screen coordinates), duration and curve in userInfo:
// {"beginFrame": {x,y,width,height}, "endFrame": {...}, "duration": 0.25, "curve": 7}.
#include <json/value.h>

#include "platform/ui/Geometry.h"

namespace ui {

extern const char* const kKeyboardWillShow;
extern const char* const kKeyboardDidShow;
extern const char* const kKeyboardWillHide;
extern const char* const kKeyboardDidHide;
extern const char* const kKeyboardWillChangeFrame;

class Keyboard {
public:
    static Keyboard& shared();
    bool isVisible() const { return visible_; }
    // The frame while shown (bottom of the screen), in screen coordinates.
    Rect frame() const;
    double height = 352;
    double duration = 0.25;

    void show();
    void hide();

    static Json::Value rectToJson(const Rect& r);
    static Rect rectFromJson(const Json::Value& v);
    // The end frame carried by a keyboard notification.
    static Rect endFrame(const Json::Value& userInfo) { return rectFromJson(userInfo["endFrame"]); }
    static double animationDuration(const Json::Value& userInfo) { return userInfo["duration"].asDouble(); }
    void reset() { *this = Keyboard(); }

private:
    void post(bool showing);
    bool visible_ = false;
};

}  // namespace ui
