#pragma once
// The tile of a live-room (or video) search result: the room tile's layout with the marked
// name and title, and the viewer count (or, for a video, the play count) as it comes.
#include <memory>

#include "browse/KXRoomTile.h"
#include "browse/KXSearchAnchor.h"
#include "platform/ui/View.h"

class KXSearchItemView : public ui::View {
public:
    explicit KXSearchItemView(const ui::Rect& frame = {});
    std::string className() const override { return "KXSearchItemView"; }

    bool isVideo() const { return isVideo_; }
    // Takes effect at the next setRoomItem.
    void setIsVideo(bool video) { isVideo_ = video; }
    const KXSearchAnchorPtr& roomItem() const { return roomItem_; }
    void setRoomItem(KXSearchAnchorPtr result);

    std::shared_ptr<ui::ImageView> roomImgView() const { return views_.roomImgView.lock(); }
    std::shared_ptr<ui::Label> roomTitleLabel() const { return views_.roomTitleLabel.lock(); }
    std::shared_ptr<ui::ImageView> anchorImgView() const { return views_.anchorImgView.lock(); }
    std::shared_ptr<ui::ImageView> audienceNumImgView() const { return views_.audienceNumImgView.lock(); }
    std::shared_ptr<ui::Label> audienceNumLabel() const { return views_.audienceNumLabel.lock(); }
    std::shared_ptr<ui::Label> anchorNameLabel() const { return views_.anchorNameLabel.lock(); }

private:
    bool isVideo_ = false;
    KXSearchAnchorPtr roomItem_;
    KXRoomTile::Views views_;
};
