#pragma once
// A followed room that is live: the room tile (cover, title, anchor name, viewer count).
#include "browse/KXRoomBaseCell.h"

class KXSubscibeRoomCell : public KXRoomBaseCell {
public:
    static constexpr const char* kReuseIdentifier = "KXSubscibeRoomCellID";
    explicit KXSubscibeRoomCell(const ui::Rect& frame = {}) : KXRoomBaseCell(frame) {}
    std::string className() const override { return "KXSubscibeRoomCell"; }

    const KXRoomItemPtr& roomItem() const { return roomItem_; }
    void setRoomItem(KXRoomItemPtr item) {
        roomItem_ = std::move(item);
        if (roomItem_) fillWith(*roomItem_);
    }

private:
    KXRoomItemPtr roomItem_;
};
