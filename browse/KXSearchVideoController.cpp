#include "browse/KXSearchVideoController.h"

#include "app/net/HomeTool.h"
#include "browse/KXSearchLiveCell.h"

namespace {
KXBaseSearchController::Options videoOptions() {
    KXBaseSearchController::Options o;
    o.pageSize = 20;
    o.prefetchDistance = 5;
    o.columns = 4;
    o.widthCut = 150;
    o.itemAspect = 1.2835366;
    o.footer = true;
    o.needsKeyword = true;
    return o;
}
}  // namespace

KXSearchVideoController::KXSearchVideoController() : KXBaseSearchController(videoOptions()) {}

void KXSearchVideoController::registerCells(ui::CollectionView& grid) {
    grid.registerClass<KXSearchLiveCell>(KXSearchLiveCell::kReuseIdentifier);
}

void KXSearchVideoController::request(const std::string& keyword, int64_t page, int64_t size, KXSuccessBlock success,
                                      KXErrorBlock error, KXFailureBlock failure) {
    HomeTool::searchVideoByKeywords(keyword, page, size, std::move(success), std::move(error), std::move(failure));
}

std::shared_ptr<ui::CollectionViewCell> KXSearchVideoController::cellForItem(ui::CollectionView& cv,
                                                                             const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXSearchLiveCell::kReuseIdentifier, ip);
    auto live = std::dynamic_pointer_cast<KXSearchLiveCell>(cell);
    if (auto tile = live ? live->itemView() : nullptr; tile && ip.item() < (int)dataArr().size()) {
        tile->setIsVideo(true);  // a video has plays, not viewers
        tile->setRoomItem(dataArr()[ip.item()]);
    }
    return cell;
}
