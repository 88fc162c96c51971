#pragma once
// The room tile: cover, title, anchor name and viewer count, and a tip when highlighted.
// Tiles take no touches of their own; the page that owns the list decides what a tap does.
#include <memory>

#include "browse/KXRoomItem.h"
#include "browse/KXRoomTileParts.h"
#include "browse/KXVideoInfo.h"
#include "platform/ui/View.h"

class KXRoomItemView : public ui::View, public KXRoomTileParts {
public:
    explicit KXRoomItemView(const ui::Rect& frame = {});
    static std::shared_ptr<KXRoomItemView> create(const ui::Rect& frame = {});
    std::string className() const override { return "KXRoomItemView"; }

    const KXRoomItemPtr& roomItem() const { return roomItem_; }
    // Keeps the item and fills the tile (every look is reset, as tiles are reused).
    void setRoomItem(KXRoomItemPtr item);
    const KXVideoInfoPtr& videoModel() const { return videoModel_; }
    // Fills the tile for a video: the large cover, the title and the play count as it comes;
    // the anchor name and the highlight stay as they were.
    void setVideoModel(KXVideoInfoPtr video);

    std::shared_ptr<ui::ImageView> highlightView() const { return views_.highlightView.lock(); }

private:
    KXRoomItemPtr roomItem_;
    KXVideoInfoPtr videoModel_;
};
