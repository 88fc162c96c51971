/*
 * Turns show and hide into keyboard notifications and converts their frames to and from JSON. Both
 * go through post, which builds one info value from the current height, duration and screen bounds
 * and sends it with three notifications: frame change, will, then did. They are posted back to
 * back, without waiting for the duration to pass.
 */
#include "platform/ui/Keyboard.h"

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Screen.h"

namespace ui {

const char* const kKeyboardWillShow = "ui.keyboardWillShow";
const char* const kKeyboardDidShow = "ui.keyboardDidShow";
const char* const kKeyboardWillHide = "ui.keyboardWillHide";
const char* const kKeyboardDidHide = "ui.keyboardDidHide";
const char* const kKeyboardWillChangeFrame = "ui.keyboardWillChangeFrame";

Keyboard& Keyboard::shared() {
    static Keyboard k;
    return k;
}

Rect Keyboard::frame() const {
    Rect s = Screen::main().bounds();
    return {0, s.height() - height, s.width(), height};
}

Json::Value Keyboard::rectToJson(const Rect& r) {
    Json::Value v;
    v["x"] = r.x();
    v["y"] = r.y();
    v["width"] = r.width();
    v["height"] = r.height();
    return v;
}

Rect Keyboard::rectFromJson(const Json::Value& v) {
    if (!v.isObject()) return {};
    return {v["x"].asDouble(), v["y"].asDouble(), v["width"].asDouble(), v["height"].asDouble()};
}

void Keyboard::post(bool showing) {
    Rect shown = frame();
    // On a screen 800 high with height 352, shown starts at y 448 and off at y 800, just below the
    // edge.
    Rect off = shown.offsetBy(0, height);
    Json::Value info;
    info["beginFrame"] = rectToJson(showing ? off : shown);
    info["endFrame"] = rectToJson(showing ? shown : off);
    info["duration"] = duration;
    info["curve"] = 7;
    auto& nc = base::NotificationCenter::defaultCenter();
    nc.post(kKeyboardWillChangeFrame, info);
    nc.post(showing ? kKeyboardWillShow : kKeyboardWillHide, info);
    nc.post(showing ? kKeyboardDidShow : kKeyboardDidHide, info);
}

void Keyboard::show() {
    if (visible_) return;
    // Set before posting, so an observer that calls show() again while being notified returns
    // early.
    visible_ = true;
    post(true);
}

void Keyboard::hide() {
    if (!visible_) return;
    visible_ = false;
    post(false);
}

}  // namespace ui
