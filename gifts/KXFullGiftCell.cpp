/*
 * Draws a round gift picture and restyles it whenever the selection changes; the cell's view tree
 * owns the picture and imageView_ only observes it.
 */
#include "gifts/KXFullGiftCell.h"

KXFullGiftCell::KXFullGiftCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    auto image = ui::ImageView::create({15, 15, 50, 50});
    image->layer().cornerRadius = 25;
    image->setClipsToBounds(true);
    contentView()->addSubview(image);
    imageView_ = image;
}

void KXFullGiftCell::setSelected(bool selected) {
    ui::CollectionViewCell::setSelected(selected);
    auto image = imageView_.lock();
    if (!image) return;
    // Bounds only, so the picture grows about its centre.
    double side = selected ? 60 : 50;
    // The centre stays at (40, 40), so the chosen picture covers 10 to 70 instead of 15 to 65. The
    // corner radius follows at half the side to keep it a circle.
    image->setBounds({0, 0, side, side});
    image->layer().cornerRadius = side / 2;
    image->layer().borderWidth = selected ? 2 : 0;
    image->layer().borderColor = selected ? ui::Color::whiteColor() : ui::Color::clear();
}
