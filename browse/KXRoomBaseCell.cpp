/*
 * Builds the room tile's views inside a clear container, refits the container to the cell at
 * layout, and leaves the filling to KXRoomTile.
 */
#include "browse/KXRoomBaseCell.h"

#include "platform/ui/ImageView.h"

KXRoomBaseCell::KXRoomBaseCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    auto container = ui::View::create({0, 0, frame.width(), frame.height()});
    container->setBackgroundColor(ui::Color::clear());
    container->setIdentifier("container");
    contentView()->addSubview(container);
    container_ = container;
    views_ = KXRoomTile::build(*container, false);
    if (auto cover = views_.roomImgView.lock()) {
        cover->layer().borderWidth = 0.5;
        cover->layer().borderColor = KXRoomTile::kBaseCoverBorder;
    }
}

void KXRoomBaseCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    if (auto c = container_.lock()) {
        auto b = contentView()->bounds();
        auto frame = ui::Rect{0, 0, b.width(), b.height()}.inset(containerInsets);
        // Compared first so that a layout pass with unchanged bounds sets nothing. Insets of 5 on
        // each side give a 100 x 80 cell a container of 90 x 70 at 5, 5.
        if (c->frame() != frame) c->setFrame(frame);
    }
}

void KXRoomBaseCell::fillWith(const KXRoomItem& item) { KXRoomTile::fill(views_, item); }
