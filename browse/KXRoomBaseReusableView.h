#pragma once
// Section header of the grouped room lists: a small round accent marker and a bold title.
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

class KXRoomBaseReusableView : public ui::CollectionReusableView {
public:
    explicit KXRoomBaseReusableView(const ui::Rect& frame = {});
    std::string className() const override { return "KXRoomBaseReusableView"; }
    std::shared_ptr<ui::View> container;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::View> marker;
    // Where the container sits inside the header (none: over all of it).
    ui::EdgeInsets containerInsets;
    void layoutSubviews() override;
};
