#pragma once
// The parts of a room tile by name, for the views that carry one (the tile view, the base
// cell, the search result tile).
#include <memory>

#include "browse/KXRoomTile.h"

class KXRoomTileParts {
public:
    std::shared_ptr<ui::ImageView> roomImgView() const { return views_.roomImgView.lock(); }
    std::shared_ptr<ui::Label> roomTitleLabel() const { return views_.roomTitleLabel.lock(); }
    std::shared_ptr<ui::ImageView> anchorImgView() const { return views_.anchorImgView.lock(); }
    std::shared_ptr<ui::ImageView> audienceNumImgView() const { return views_.audienceNumImgView.lock(); }
    std::shared_ptr<ui::Label> audienceNumLabel() const { return views_.audienceNumLabel.lock(); }
    std::shared_ptr<ui::Label> anchorNameLabel() const { return views_.anchorNameLabel.lock(); }

protected:
    KXRoomTile::Views views_;
};
