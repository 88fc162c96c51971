#pragma once
// The anchors found for the keyword: three cells a row, 60 a page; a tap opens the anchor's room.
#include "browse/KXBaseSearchController.h"

class KXSearchAnthorController : public KXBaseSearchController {
public:
    static constexpr const char* kRoomLabel = "搜索主播";
    KXSearchAnthorController();

    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    void request(const std::string& keyword, int64_t page, int64_t size, KXSuccessBlock success, KXErrorBlock error,
                 KXFailureBlock failure) override;
    void registerCells(ui::CollectionView& grid) override;
};
