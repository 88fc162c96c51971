#include "browse/KXRoomCell.h"

KXRoomCell::KXRoomCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    setBackgroundColor(ui::Color::clear());
    auto tile = KXRoomItemView::create({0, 0, frame.width(), frame.height()});
    tile->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    contentView()->addSubview(tile);
    itemView_ = tile;
}

void KXRoomCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    // Cells are made with an empty frame and sized by the layout afterwards.
    if (auto tile = itemView_.lock()) {
        auto b = contentView()->bounds();
        if (tile->frame().size != b.size) tile->setFrame({0, 0, b.width(), b.height()});
    }
}
