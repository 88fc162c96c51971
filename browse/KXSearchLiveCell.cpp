/*
 * Places one result tile in the content view and resizes it with the cell.
 */
#include "browse/KXSearchLiveCell.h"

KXSearchLiveCell::KXSearchLiveCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    setBackgroundColor(ui::Color::clear());
    auto tile = std::make_shared<KXSearchItemView>(ui::Rect{0, 0, frame.width(), frame.height()});
    contentView()->addSubview(tile);
    itemView_ = tile;
}

void KXSearchLiveCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    if (auto tile = itemView_.lock()) {
        auto b = contentView()->bounds();
        // The frame is set only when the size differs, so a layout pass without a resize leaves
        // the tile alone.
        if (tile->frame().size != b.size) tile->setFrame({0, 0, b.width(), b.height()});
    }
}
