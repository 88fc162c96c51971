#pragma once
// A button of the player overlays that also reports its touches (down, up inside, up
// outside, cancelled) to a delegate, so the overlay can keep its bars up while a finger
// rests on one.
#include <memory>

#include "platform/ui/Button.h"

class KXPlayerButton;

class KXPlayerButtonDelegate {
public:
    virtual ~KXPlayerButtonDelegate() = default;
    virtual void playerButtonTouchedDown(KXPlayerButton& /*button*/) {}
    virtual void playerButtonTouchedUpInside(KXPlayerButton& /*button*/) {}
    virtual void playerButtonTouchedUpOutside(KXPlayerButton& /*button*/) {}
    virtual void playerButtonTouchCancelled(KXPlayerButton& /*button*/) {}
};

class KXPlayerButton : public ui::Button {
public:
    static std::shared_ptr<KXPlayerButton> create(const ui::Rect& frame = {});
    explicit KXPlayerButton(const ui::Rect& frame = {});
    std::string className() const override { return "KXPlayerButton"; }

    std::weak_ptr<KXPlayerButtonDelegate> delegate;

private:
    void report(void (KXPlayerButtonDelegate::*call)(KXPlayerButton&));
};
