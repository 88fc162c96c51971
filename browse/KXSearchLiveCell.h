#pragma once
// The cell of the live-room and video search grids: one result tile over the whole cell.
#include <memory>

#include "browse/KXSearchItemView.h"
#include "platform/ui/CollectionView.h"

class KXSearchLiveCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXSearchLiveCell";
    explicit KXSearchLiveCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXSearchLiveCell"; }
    std::shared_ptr<KXSearchItemView> itemView() const { return itemView_.lock(); }
    void layoutSubviews() override;

private:
    std::weak_ptr<KXSearchItemView> itemView_;
};
