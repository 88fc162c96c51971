#pragma once
// The anchors found for the keyword: three cells a row, 60 a page; a tap opens the anchor's room.
#include "browse/KXBaseSearchController.h"

class KXSearchAnthorController : public KXBaseSearchController {
public:
    static constexpr const char* kRoomLabel = "搜索主播";
    KXSearchAnthorController();

    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    void registerCells(ui::CollectionView& grid) override;
};
