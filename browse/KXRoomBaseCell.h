#pragma once
// The older cell with the room tile's look built in (no white card, no highlight tip, a thin
// grey border on the cover). The followed-room and watch-history tiles derive from it and
// fill it through fillWith().
#include <memory>

#include "browse/KXRoomTile.h"
#include "platform/ui/CollectionView.h"

class KXRoomBaseCell : public ui::CollectionViewCell {
public:
    explicit KXRoomBaseCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXRoomBaseCell"; }

    std::shared_ptr<ui::View> container() const { return container_.lock(); }
    std::shared_ptr<ui::ImageView> roomImgView() const { return views_.roomImgView.lock(); }
    std::shared_ptr<ui::Label> roomTitleLabel() const { return views_.roomTitleLabel.lock(); }
    std::shared_ptr<ui::ImageView> anchorImgView() const { return views_.anchorImgView.lock(); }
    std::shared_ptr<ui::ImageView> audienceNumImgView() const { return views_.audienceNumImgView.lock(); }
    std::shared_ptr<ui::Label> audienceNumLabel() const { return views_.audienceNumLabel.lock(); }
    std::shared_ptr<ui::Label> anchorNameLabel() const { return views_.anchorNameLabel.lock(); }
    void layoutSubviews() override;
    // Where the tile sits inside the cell (none: over all of it).
    ui::EdgeInsets containerInsets;

protected:
    // Fills the views as the tile view does.
    void fillWith(const KXRoomItem& item);

private:
    std::weak_ptr<ui::View> container_;
    KXRoomTile::Views views_;
};
