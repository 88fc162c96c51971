/*
 * Wires four touch events of a button to its delegate; both the delegate and the button are looked
 * up weakly when a touch arrives, so the delegate may be set after create.
 */
#include "room/KXPlayerButton.h"

std::shared_ptr<KXPlayerButton> KXPlayerButton::create(const ui::Rect& frame) {
    auto button = std::make_shared<KXPlayerButton>(frame);
    // The button stores these handlers, so a strong pointer captured here would keep the button
    // alive forever.
    std::weak_ptr<KXPlayerButton> weak = button;
    auto on = [weak](void (KXPlayerButtonDelegate::*call)(KXPlayerButton&)) {
        return [weak, call] {
            if (auto b = weak.lock()) b->report(call);
        };
    };
    button->addTarget(ui::TouchDown, on(&KXPlayerButtonDelegate::playerButtonTouchedDown));
    button->addTarget(ui::TouchUpInside, on(&KXPlayerButtonDelegate::playerButtonTouchedUpInside));
    button->addTarget(ui::TouchUpOutside, on(&KXPlayerButtonDelegate::playerButtonTouchedUpOutside));
    button->addTarget(ui::TouchCancel, on(&KXPlayerButtonDelegate::playerButtonTouchCancelled));
    return button;
}

KXPlayerButton::KXPlayerButton(const ui::Rect& frame) : ui::Button(frame) { showsTouchWhenHighlighted = true; }

void KXPlayerButton::report(void (KXPlayerButtonDelegate::*call)(KXPlayerButton&)) {
    // Without a living delegate the touch goes unreported.
    if (auto d = delegate.lock()) ((*d).*call)(*this);
}
