#pragma once
// The live rooms found for the keyword: four tiles a row, 60 a page; a tap opens the room.
#include "browse/KXBaseSearchController.h"

class KXSearchLiveController : public KXBaseSearchController {
public:
    static constexpr const char* kRoomLabel = "搜索-直播间";
    KXSearchLiveController();

    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    void request(const std::string& keyword, int64_t page, int64_t size, KXSuccessBlock success, KXErrorBlock error,
                 KXFailureBlock failure) override;
    void registerCells(ui::CollectionView& grid) override;
};
