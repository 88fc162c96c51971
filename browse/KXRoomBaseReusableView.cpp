/*
 * Builds a header whose marker and title hang on one container by constraints, so placing the
 * container by containerInsets places both.
 */
#include "browse/KXRoomBaseReusableView.h"

#include "platform/ui/Constraint.h"

KXRoomBaseReusableView::KXRoomBaseReusableView(const ui::Rect& frame) : ui::CollectionReusableView(frame) {
    container = ui::View::create({0, 0, frame.width(), frame.height()});
    container->setBackgroundColor(ui::Color::clear());
    addSubview(container);
    marker = ui::View::create();
    marker->setBackgroundColor(ui::Color::rgb(0, 159, 249));
    // Half of the side of 6 set below, which makes the square a circle; change the two together.
    marker->layer().cornerRadius = 3;
    container->addSubview(marker);
    ui::make(marker).width().height().equalTo(6);
    ui::make(marker).left().equalTo(container).offset(20);
    ui::make(marker).centerY().equalTo(container);
    titleLabel = ui::Label::create();
    titleLabel->setTextColor(ui::Color::black());
    titleLabel->setFont(ui::Font::boldSystem(20));
    titleLabel->setTextAlignment(ui::TextAlignment::Left);
    container->addSubview(titleLabel);
    // The title starts 41 from the container's left: 20 to the marker, 6 for the marker, then 15.
    ui::make(titleLabel).left().equalTo(ui::rightOf(marker)).offset(15);
    ui::make(titleLabel).right().top().bottom().equalTo(container);
}

void KXRoomBaseReusableView::layoutSubviews() {
    auto frame = ui::Rect{0, 0, bounds().width(), bounds().height()}.inset(containerInsets);
    // The container has its new frame before the base class's layout pass runs.
    if (container->frame() != frame) container->setFrame(frame);
    ui::CollectionReusableView::layoutSubviews();
}
