#pragma once
// The collection cell of the room grids: one room tile over the whole cell. Pages register
// it under kReuseIdentifier and fill a dequeued cell through itemView()->setRoomItem().
#include <memory>

#include "browse/KXRoomItemView.h"
#include "platform/ui/CollectionView.h"

class KXRoomCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXRoomCell";
    explicit KXRoomCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXRoomCell"; }
    std::shared_ptr<KXRoomItemView> itemView() const { return itemView_.lock(); }
    void layoutSubviews() override;

private:
    std::weak_ptr<KXRoomItemView> itemView_;
};
