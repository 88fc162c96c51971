/*
 * Keeps a hidden bar that rises with the keyboard and drops back to startY when it hides. Both
 * handlers first check target, so keyboards opened for other views do not move the bar. isKB_show
 * remembers that the bar followed a keyboard, which the hide handler relies on once target has
 * lost focus.
 */
#include "chat/KXBaseChatBar.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"

namespace {

unsigned curveOptions(const Json::Value& info) {
    // Keeps the low four bits of the curve and moves them to where the animation options hold it:
    // 7 becomes 7 << 16 = 458752. A missing or non-numeric curve adds no option.
    return info["curve"].isNumeric() ? (info["curve"].asUInt() & 0xF) << 16 : 0;
}

}  // namespace

KXBaseChatBar::KXBaseChatBar(const ui::Rect& frame) : ui::View(frame) {
    startY = ui::Screen::main().shortSide() - frame.height();
    setHidden(true);
}

// Both observers were added with this as their key, so one call removes them.
KXBaseChatBar::~KXBaseChatBar() { base::NotificationCenter::defaultCenter().removeObserver(this); }

void KXBaseChatBar::observeKeyboard() {
    std::weak_ptr<KXBaseChatBar> weak = std::static_pointer_cast<KXBaseChatBar>(shared_from_this());
    auto& nc = base::NotificationCenter::defaultCenter();
    nc.addObserver(ui::kKeyboardWillShow, [weak](const base::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillShow(n);
    }, this);
    nc.addObserver(ui::kKeyboardWillHide, [weak](const base::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillHide(n);
    }, this);
}

void KXBaseChatBar::animateWithViewY(double y, unsigned options, double duration) {
    std::weak_ptr<View> weak = shared_from_this();
    ui::Animator::animate(duration, 0, ui::AnimationOptionBeginFromCurrentState | options, [weak, y] {
        if (auto v = weak.lock()) {
            ui::Rect f = v->frame();
            v->setFrame({f.x(), y, f.width(), f.height()});
        }
    });
}

void KXBaseChatBar::keyboardWillShow(const base::Notification& n) {
    if (!target || !target->isFirstResponder()) return;
    setHidden(false);
    isKB_show = true;
    const double k = ui::Keyboard::endFrame(n.userInfo).height();
    // The bar's lower edge meets the keyboard's top: 375 - 200 - 50 puts a 50-point bar at y 125.
    animateWithViewY(ui::Screen::main().shortSide() - k - bounds().height(), curveOptions(n.userInfo),
                     ui::Keyboard::animationDuration(n.userInfo));
}

void KXBaseChatBar::keyboardWillHide(const base::Notification& n) {
    // The kit lets go of the target before the keyboard hides, so the hide is ours when the
    // target opened the keyboard we followed.
    if (!target || !(target->isFirstResponder() || isKB_show)) return;
    setHidden(true);
    isKB_show = false;
    animateWithViewY(startY, curveOptions(n.userInfo), ui::Keyboard::animationDuration(n.userInfo));
}
