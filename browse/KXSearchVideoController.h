#pragma once
// The videos found for the keyword: the live-room grid with 20 a page and a loading footer;
// the tiles show the play count; a search without keyword is refused with an alert; taps do
// nothing.
#include "browse/KXBaseSearchController.h"

class KXSearchVideoController : public KXBaseSearchController {
public:
    KXSearchVideoController();

    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    void request(const std::string& keyword, int64_t page, int64_t size, KXSuccessBlock success, KXErrorBlock error,
                 KXFailureBlock failure) override;
    void registerCells(ui::CollectionView& grid) override;
};
