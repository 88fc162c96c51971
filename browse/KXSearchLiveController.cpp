#include "browse/KXSearchLiveController.h"

#include "app/net/HomeTool.h"
#include "browse/KXSearchLiveCell.h"

namespace {
KXBaseSearchController::Options liveOptions() {
    KXBaseSearchController::Options o;
    o.pageSize = 60;
    o.prefetchDistance = 5;
    o.columns = 4;
    o.widthCut = 150;
    o.itemAspect = 1.2835366;
    return o;
}
}  // namespace

KXSearchLiveController::KXSearchLiveController() : KXBaseSearchController(liveOptions()) {}

void KXSearchLiveController::registerCells(ui::CollectionView& grid) {
    grid.registerClass<KXSearchLiveCell>(KXSearchLiveCell::kReuseIdentifier);
}

void KXSearchLiveController::request(const std::string& keyword, int64_t page, int64_t size, KXSuccessBlock success,
                                     KXErrorBlock error, KXFailureBlock failure) {
    HomeTool::searchByKeywords(keyword, false, page, size, std::move(success), std::move(error), std::move(failure));
}

std::shared_ptr<ui::CollectionViewCell> KXSearchLiveController::cellForItem(ui::CollectionView& cv,
                                                                            const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXSearchLiveCell::kReuseIdentifier, ip);
    auto live = std::dynamic_pointer_cast<KXSearchLiveCell>(cell);
    if (auto tile = live ? live->itemView() : nullptr; tile && ip.item() < (int)dataArr().size()) {
        tile->setIsVideo(false);
        tile->setRoomItem(dataArr()[ip.item()]);
    }
    return cell;
}

void KXSearchLiveController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    if (ip.item() < 0 || ip.item() >= (int)dataArr().size()) return;
    openRoomWithId(dataArr()[ip.item()]->ID(), kRoomLabel);
}
