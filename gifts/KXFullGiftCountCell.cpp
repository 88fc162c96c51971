/*
 * Shows a gift count as a rounded label with a clear picture view of the same size above it, and
 * swaps the label's colours with the selection.
 */
#include "gifts/KXFullGiftCountCell.h"

KXFullGiftCountCell::KXFullGiftCountCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    layer().cornerRadius = 5;
    setClipsToBounds(true);
    auto label = ui::Label::create({0, 0, 60, 40});
    label->layer().cornerRadius = 5;
    label->setClipsToBounds(true);
    label->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(label);
    numLabel_ = label;

    auto image = ui::ImageView::create({0, 0, 60, 40});
    image->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(image);
    imgView_ = image;
    // Gives a new cell its unselected colours. It has to follow the assignment of numLabel_, since
    // setSelected returns before colouring when there is no label.
    setSelected(false);
}

void KXFullGiftCountCell::setSelected(bool selected) {
    ui::CollectionViewCell::setSelected(selected);
    auto label = numLabel_.lock();
    if (!label) return;
    label->setTextColor(selected ? ui::Color::whiteColor() : ui::Color::lightGray());
    label->setBackgroundColor(selected ? ui::Color::gray() : ui::Color::black());
}
