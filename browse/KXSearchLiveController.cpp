/*
 * Gives the base list its live-room options and its tile cells. Registering and dequeuing use the
 * same reuse identifier, and the video list inherits both steps, differing only in its options.
 */
#include "browse/KXSearchLiveController.h"

#include "browse/KXSearchLiveCell.h"

namespace {
KXBaseSearchController::Options liveOptions() {
    KXBaseSearchController::Options o;
    o.kind = "live";
    o.roomLabel = KXSearchLiveController::kRoomLabel;
    return o;  // the rest as the options have it: 60 a page, four columns
}
}  // namespace

KXSearchLiveController::KXSearchLiveController() : KXBaseSearchController(liveOptions()) {}

void KXSearchLiveController::registerCells(ui::CollectionView& grid) {
    grid.registerClass<KXSearchLiveCell>(KXSearchLiveCell::kReuseIdentifier);
}

std::shared_ptr<ui::CollectionViewCell> KXSearchLiveController::cellForItem(ui::CollectionView& cv,
                                                                            const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXSearchLiveCell::kReuseIdentifier, ip);
    auto live = std::dynamic_pointer_cast<KXSearchLiveCell>(cell);
    if (auto tile = live ? live->itemView() : nullptr; tile && ip.item() < (int)dataArr().size()) {
        // Set before the item, because setRoomItem reads the flag to choose the count, and set on
        // every binding, so a reused tile follows this list's kind.
        tile->setIsVideo(options().kind == "video");  // a video has plays, not viewers
        tile->setRoomItem(dataArr()[ip.item()]);
    }
    return cell;
}
