#pragma once
// The older cell with the room tile's look built in (no white card, no highlight tip, a thin
// grey border on the cover). The followed-room and watch-history tiles derive from it and
// fill it through fillWith().
#include <memory>

#include "browse/KXRoomTileParts.h"
#include "platform/ui/CollectionView.h"

class KXRoomBaseCell : public ui::CollectionViewCell, public KXRoomTileParts {
public:
    explicit KXRoomBaseCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXRoomBaseCell"; }

    std::shared_ptr<ui::View> container() const { return container_.lock(); }
    void layoutSubviews() override;
    // Where the tile sits inside the cell (none: over all of it).
    ui::EdgeInsets containerInsets;

protected:
    // Fills the views as the tile view does.
    void fillWith(const KXRoomItem& item);

private:
    std::weak_ptr<ui::View> container_;
};
