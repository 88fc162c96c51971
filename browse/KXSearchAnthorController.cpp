/*
 * Sets the options of the shared search list for anchors and supplies its cells. Paging and the
 * rest of the list's behaviour are left to the base class.
 */
#include "browse/KXSearchAnthorController.h"

#include "browse/KXSearchAnthorCell.h"

namespace {
KXBaseSearchController::Options anchorOptions() {
    KXBaseSearchController::Options o;
    o.kind = "anchor";
    o.roomLabel = KXSearchAnthorController::kRoomLabel;
    o.prefetchDistance = 4;
    o.columns = 3;
    o.widthCut = 135;
    o.itemAspect = 2.7330098;
    return o;
}
}  // namespace

KXSearchAnthorController::KXSearchAnthorController() : KXBaseSearchController(anchorOptions()) {}

void KXSearchAnthorController::registerCells(ui::CollectionView& grid) {
    // The identifier must be the one cellForItem dequeues with.
    grid.registerClass<KXSearchAnthorCell>(KXSearchAnthorCell::kReuseIdentifier);
}

std::shared_ptr<ui::CollectionViewCell> KXSearchAnthorController::cellForItem(ui::CollectionView& cv,
                                                                              const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXSearchAnthorCell::kReuseIdentifier, ip);
    cell->setBackgroundColor(ui::Color::whiteColor());
    // An index past the loaded results, or a cell of another class, is returned without a model
    // instead of reading beyond the array.
    if (auto anchor = std::dynamic_pointer_cast<KXSearchAnthorCell>(cell);
        anchor && ip.item() < (int)dataArr().size()) {
        anchor->setModel(dataArr()[ip.item()]);
    }
    return cell;
}
