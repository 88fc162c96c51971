#include "browse/KXSearchAnthorController.h"

#include "app/net/HomeTool.h"
#include "browse/KXSearchAnthorCell.h"

namespace {
KXBaseSearchController::Options anchorOptions() {
    KXBaseSearchController::Options o;
    o.pageSize = 60;
    o.prefetchDistance = 4;
    o.columns = 3;
    o.widthCut = 135;
    o.itemAspect = 2.7330098;
    return o;
}
}  // namespace

KXSearchAnthorController::KXSearchAnthorController() : KXBaseSearchController(anchorOptions()) {}

void KXSearchAnthorController::registerCells(ui::CollectionView& grid) {
    grid.registerClass<KXSearchAnthorCell>(KXSearchAnthorCell::kReuseIdentifier);
}

void KXSearchAnthorController::request(const std::string& keyword, int64_t page, int64_t size, KXSuccessBlock success,
                                       KXErrorBlock error, KXFailureBlock failure) {
    HomeTool::searchByKeywords(keyword, true, page, size, std::move(success), std::move(error), std::move(failure));
}

std::shared_ptr<ui::CollectionViewCell> KXSearchAnthorController::cellForItem(ui::CollectionView& cv,
                                                                              const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXSearchAnthorCell::kReuseIdentifier, ip);
    cell->setBackgroundColor(ui::Color::whiteColor());
    if (auto anchor = std::dynamic_pointer_cast<KXSearchAnthorCell>(cell); anchor && ip.item() < (int)dataArr().size()) {
        anchor->setModel(dataArr()[ip.item()]);
    }
    return cell;
}

void KXSearchAnthorController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    if (ip.item() < 0 || ip.item() >= (int)dataArr().size()) return;
    openRoomWithId(dataArr()[ip.item()]->ID(), kRoomLabel);
}
