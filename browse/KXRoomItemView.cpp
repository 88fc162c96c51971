/*
 * Draws a white rounded tile whose subviews, built once through KXRoomTile, are refilled for
 * either a room or a video.
 */
#include "browse/KXRoomItemView.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

KXRoomItemView::KXRoomItemView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::whiteColor());
    layer().cornerRadius = 5;
    views_ = KXRoomTile::build(*this, true);
}

std::shared_ptr<KXRoomItemView> KXRoomItemView::create(const ui::Rect& frame) {
    return std::make_shared<KXRoomItemView>(frame);
}

void KXRoomItemView::setRoomItem(KXRoomItemPtr item) {
    roomItem_ = std::move(item);
    // Null is stored as well, but the views then keep what they last showed.
    if (roomItem_) KXRoomTile::fill(views_, *roomItem_);
}

void KXRoomItemView::setVideoModel(KXVideoInfoPtr video) {
    // roomItem_ is left alone, so a tile filled both ways holds a room and a video at once.
    videoModel_ = std::move(video);
    if (!videoModel_) return;
    KXRoomTile::loadCover(views_, videoModel_->bpic);
    if (auto title = views_.roomTitleLabel.lock()) title->setText(videoModel_->title);
    KXRoomTile::setCount(views_, videoModel_->playCnt);
}
