/*
 * Fills the shared room tile from a search result: the constructor builds the parts and sets the
 * two icons, and setRoomItem supplies cover, marked texts and count.
 */
#include "browse/KXSearchItemView.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

KXSearchItemView::KXSearchItemView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    views_ = KXRoomTile::build(*this, false);
    // The parts are held weakly, so each is locked before use and skipped if it is gone.
    if (auto icon = views_.anchorImgView.lock()) icon->setImage(ui::Image::named("icon_room_male.png"));
    if (auto icon = views_.audienceNumImgView.lock()) icon->setImage(ui::Image::named("room_audience"));
}

void KXSearchItemView::setRoomItem(KXSearchAnchorPtr result) {
    roomItem_ = std::move(result);
    // A null result is stored, but the tile keeps what it was showing.
    if (!roomItem_) return;
    KXRoomTile::loadCover(views_, roomItem_->spic);
    if (auto name = views_.anchorNameLabel.lock()) name->setAttributedText(roomItem_->atrributedNickname());
    if (auto title = views_.roomTitleLabel.lock()) title->setAttributedText(roomItem_->atrributedTitle());
    KXRoomTile::setCount(views_, isVideo_ ? roomItem_->docTag->playCnt : roomItem_->docTag->online);
}
