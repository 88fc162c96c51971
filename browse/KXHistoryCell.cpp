/*
 * Adds a delete button and a history record to the shared room tile, and reports a tap on the
 * button to the delegate.
 */
#include "browse/KXHistoryCell.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

KXHistoryCell::KXHistoryCell(const ui::Rect& frame) : KXRoomBaseCell(frame) {
    containerInsets = {15, 0, 0, 15};
    deleteBtn_ = ui::Button::create(ui::ButtonType::Custom);
    deleteBtn_->setIdentifier("deleteBtn");
    deleteBtn_->setImage(ui::Image::named("me_delete"));
    deleteBtn_->setHidden(true);
    deleteBtn_->addTarget(ui::TouchUpInside, [this] {
        // The record is read at the time of the tap, so a reused cell sends the key of the one it
        // now holds.
        auto d = delegate.lock();
        if (d && roomItem_) d->historyCellDelete(roomItem_->deleteKey);
    });
    contentView()->addSubview(deleteBtn_);
}

void KXHistoryCell::setRoomItem(KXHistoryRoomPtr record) {
    roomItem_ = std::move(record);
    if (roomItem_) fillWith(roomItem_->roomItem());
}

void KXHistoryCell::layoutSubviews() {
    KXRoomBaseCell::layoutSubviews();
    // The cover spans the tile's top edge, so its top-right corner is the tile's.
    if (auto tile = container()) {
        const ui::Rect t = tile->frame();
        // Centres the button on the corner: a tile with its right edge at 150 and its top at 15
        // puts it at 137.5, 2.5.
        deleteBtn_->setFrame({t.maxX() - kDeleteSide / 2, t.y() - kDeleteSide / 2, kDeleteSide, kDeleteSide});
    }
    contentView()->bringSubviewToFront(deleteBtn_);
}
