/*
 * Builds a titled panel and animates it between two x positions. The constructor derives both
 * positions from the frame it is given, so that frame must be the hidden one; showing, hiding and
 * the close button all end in slideTo.
 */
#include "gifts/KXBaseFuncView.h"

#include "gifts/KXGiftColors.h"
#include "platform/ui/SpringAnimation.h"

KXBaseFuncView::KXBaseFuncView(const ui::Rect& frame) : ui::View(frame) {
    startX_ = frame.x();
    // A frame at x = 1024 with width 400 rests at 1024 when hidden and at 624 when shown.
    endX_ = frame.x() - frame.width();
    setBackgroundColor(ui::Color::whiteColor());

    const double w = frame.width();
    auto bar = ui::View::create({0, 0, w, kTopBarHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    addSubview(bar);
    // Leaving 60 free on both sides keeps the title centred in the bar although only the right
    // side holds a button.
    titleLabel = ui::Label::create({60, 0, w - 120, kTopBarHeight});
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    titleLabel->setFont(ui::Font::system(16));
    bar->addSubview(titleLabel);
    closeBtn = ui::Button::create(ui::Rect{w - 60, 0, 60, kTopBarHeight});
    closeBtn->setTitle("关闭");
    closeBtn->setTitleColor(KXGiftColors::accent());
    closeBtn->addTarget(ui::TouchUpInside, [this] { hideWithAnimation(); });
    bar->addSubview(closeBtn);

    contentView = ui::View::create({0, kTopBarHeight, w, frame.height() - kTopBarHeight});
    contentView->setAutoresizingMask(ui::FlexibleHeight | ui::FlexibleWidth);
    addSubview(contentView);
}

void KXBaseFuncView::setTitle(const std::string& title) {
    title_ = title;
    titleLabel->setText(title);
}

void KXBaseFuncView::showWithAnimation() { slideTo(endX_); }

void KXBaseFuncView::hideWithAnimation() { slideTo(startX_); }

void KXBaseFuncView::slideTo(double x) {
    auto spring = std::make_shared<ui::SpringAnimation>();
    // Starts from the current frame, so only x changes and a resized panel keeps its size.
    ui::Rect to = frame();
    to.origin.x = x;
    spring->toValue = to;
    spring->springSpeed = 50;
    spring->springBounciness = 1;
    ui::SpringAnimation::add(spring, this, "slide");
}
