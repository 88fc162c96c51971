/*
 * Slides a content panel in from the right edge over a dimming mask, and back out again. The
 * constructor builds both subviews in the closed state and hides the whole view. After that
 * showing_ and hiding_ steer it: showing_ stays true through the slide-out and drops only in the
 * completion handler, which also hides the view and tells the delegate.
 */
#include "shell/KXPopupView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/TapGestureRecognizer.h"

KXPopupView::KXPopupView(const ui::Rect& frame) : ui::View(frame) {
    auto b = bounds();
    mask_ = ui::View::create({0, 0, b.width() * kMaskShare, b.height()});
    mask_->setBackgroundColor(ui::Color::black());
    mask_->setAlpha(0);
    mask_->setIdentifier("popupMask");
    addSubview(mask_);
    contentView_ = ui::View::create(hiddenFrame());
    contentView_->setBackgroundColor(ui::Color::whiteColor());
    contentView_->setIdentifier("popupContent");
    addSubview(contentView_);
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { hideWithAnimation(); });
    mask_->addGestureRecognizer(tap);
    setHidden(true);
}

std::shared_ptr<KXPopupView> KXPopupView::create(const ui::Rect& frame) { return std::make_shared<KXPopupView>(frame); }

ui::Rect KXPopupView::shownFrame() const {
    auto b = bounds();
    return {b.width() * kMaskShare, 0, b.width() * (1 - kMaskShare), b.height()};
}

// With bounds 1000 wide the panel waits at x 1000 and rests, once shown, at x 700; it is 300 wide
// in both places.
ui::Rect KXPopupView::hiddenFrame() const {
    auto b = bounds();
    return {b.width(), 0, b.width() * (1 - kMaskShare), b.height()};
}

void KXPopupView::showWithAnimation() {
    if (showing_) return;
    showing_ = true;
    hiding_ = false;
    setHidden(false);
    ui::Animator::performWithoutAnimation([this] {
        // The start state is set without animation, so the slide runs from the right edge of the
        // current bounds.
        contentView_->setFrame(hiddenFrame());
        mask_->setAlpha(0);
    });
    ui::Animator::animate(kSlideSeconds, [this] {
        contentView_->setFrame(shownFrame());
        mask_->setAlpha(kMaskAlpha);
    });
}

void KXPopupView::hideWithAnimation() {
    if (!showing_ || hiding_) return;
    hiding_ = true;
    // Needs a view owned by a shared_ptr, as create() makes it. The completion handler holds it
    // weakly and does nothing once the view is gone.
    std::weak_ptr<ui::View> weak = shared_from_this();
    ui::Animator::animate(
        kSlideSeconds,
        [this] {
            contentView_->setFrame(hiddenFrame());
            mask_->setAlpha(0);
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<KXPopupView>(weak.lock());
            if (!self || !self->hiding_) return;  // shown again meanwhile
            self->hiding_ = false;
            self->showing_ = false;
            self->setHidden(true);
            if (auto d = self->delegate.lock()) d->popupViewDidHide(*self);
        });
}
