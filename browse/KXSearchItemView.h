#pragma once
// The tile of a live-room (or video) search result: the room tile's layout with the marked
// name and title, and the viewer count (or, for a video, the play count) as it comes.
#include <memory>

#include "browse/KXRoomTileParts.h"
#include "browse/KXSearchAnchor.h"
#include "platform/ui/View.h"

class KXSearchItemView : public ui::View, public KXRoomTileParts {
public:
    explicit KXSearchItemView(const ui::Rect& frame = {});
    std::string className() const override { return "KXSearchItemView"; }

    bool isVideo() const { return isVideo_; }
    // Takes effect at the next setRoomItem.
    void setIsVideo(bool video) { isVideo_ = video; }
    const KXSearchAnchorPtr& roomItem() const { return roomItem_; }
    void setRoomItem(KXSearchAnchorPtr result);

private:
    bool isVideo_ = false;
    KXSearchAnchorPtr roomItem_;
};
