/*
 * Builds three equal buttons, with pictures chosen by type, and keeps one selected through
 * lastBtn. A tap finds its button again by tag, moves the selection and then reports the index to
 * the delegate. The tag kTagBase + index is the sole link between a button and its index.
 */
#include "chat/KXCustomTabBar.h"

KXCustomTabBar::KXCustomTabBar(const ui::Rect& frame, int64_t type, int64_t initIndex) : ui::View(frame) {
    images = {"btn_setting_xiao_normal", "btn_setting_zhong_normal", "btn_setting_da_normal"};
    selectedImages = {"btn_setting_xiao_highlight", "btn_setting_zhong_highlight", "btn_setting_da_highlight"};
    images2 = {"btn_setting_shangfgang_normal", "btn_setting_quanping_normal", "btn_setting_xiafang_normal"};
    selectedImages2 = {"btn_setting_shangfang_highlight", "btn_setting_quanping_highlight",
                       "btn_setting_xiafang_highlight"};
    // The picture lists must be filled before this call, which reads them, and the buttons must
    // exist before buttonAt can find the first choice.
    initSubviewsWithType(type);
    // An initIndex outside 0 to 2 leaves no button selected and lastBtn null.
    if (auto b = buttonAt(initIndex)) {
        lastBtn = b;
        b->setSelected(true);
    }
}

std::shared_ptr<KXCustomTabBar> KXCustomTabBar::create(const ui::Rect& frame, int64_t type, int64_t initIndex) {
    return std::make_shared<KXCustomTabBar>(frame, type, initIndex);
}

void KXCustomTabBar::initSubviewsWithType(int64_t type) {
    // Two gaps of 10 points are taken off first: a width of 320 gives buttons of 100 at x 0, 110
    // and 220.
    const double w = (bounds().width() - 20) / 3;
    for (int64_t i = 0; i < 3; ++i) setUpItemWithType(type, {double(i) * (w + 10), 0, w, bounds().height()}, i);
}

void KXCustomTabBar::setUpItemWithType(int64_t type, const ui::Rect& frame, int64_t index) {
    auto button = ui::Button::create(frame);
    button->setTag(kTagBase + (int)index);
    // The bar owns its buttons; the action only needs to find this one again.
    KXCustomTabBar* self = this;
    ui::Button* raw = button.get();
    button->addTarget(ui::TouchUpInside, [self, raw] {
        if (auto b = self->buttonAt(raw->tag() - kTagBase)) self->btnClicked(b);
    });
    // Any other type leaves both pointers null; the buttons then have no pictures but still report
    // taps.
    const std::vector<std::string>* normal = type == TypeSize ? &images : type == TypePosition ? &images2 : nullptr;
    const std::vector<std::string>* selected =
        type == TypeSize ? &selectedImages : type == TypePosition ? &selectedImages2 : nullptr;
    if (normal && selected) {
        button->setImage(ui::Image::named((*normal)[(size_t)index]), ui::StateNormal);
        button->setImage(ui::Image::named((*selected)[(size_t)index]), ui::StateSelected);
    }
    addSubview(button);
}

std::shared_ptr<ui::Button> KXCustomTabBar::buttonAt(int64_t index) const {
    if (index < 0 || index > 2) return nullptr;
    for (auto& v : subviews())
        if (v->tag() == kTagBase + (int)index) return std::dynamic_pointer_cast<ui::Button>(v);
    return nullptr;
}

void KXCustomTabBar::btnClicked(const std::shared_ptr<ui::Button>& button) {
    // Deselecting comes first so that a second tap on the same button leaves it selected; in the
    // other order it would end up cleared.
    if (lastBtn) lastBtn->setSelected(false);
    button->setSelected(true);
    lastBtn = button;
    // Called last, so the delegate already sees the new lastBtn.
    if (auto d = delegate.lock()) d->customTabBarSelectItemWithIndex(*this, button->tag() - kTagBase);
}
