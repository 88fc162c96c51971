#pragma once
// The live rooms found for the keyword: four tiles a row, 60 a page; a tap opens the room.
// The video results use the same tiles.
#include "browse/KXBaseSearchController.h"

class KXSearchLiveController : public KXBaseSearchController {
public:
    static constexpr const char* kRoomLabel = "搜索-直播间";
    KXSearchLiveController();

    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    explicit KXSearchLiveController(Options options) : KXBaseSearchController(std::move(options)) {}
    void registerCells(ui::CollectionView& grid) override;
};
