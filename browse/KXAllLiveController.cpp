/*
 * Sets up the room grid base for the list of all live rooms and supplies its page loader, which
 * forwards each request to HomeTool::loadLiveList.
 */
#include "browse/KXAllLiveController.h"

#include "app/net/HomeTool.h"

namespace {
KXRoomGridController::Options allLiveOptions() {
    KXRoomGridController::Options o;
    // requestPage sends this same constant, so the grid and the requests agree on the page size.
    o.pageSize = KXAllLiveController::kPageNum;
    o.prefetchDistance = 9;
    o.roomLabel = "全部直播间";
    o.gridWidthCut = 75;  // the page is already the screen less the dock
    o.itemAspect = 1.2835366;
    return o;
}
}  // namespace

KXAllLiveController::KXAllLiveController() : KXRoomGridController(allLiveOptions()) {}

void KXAllLiveController::requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                                      KXFailureBlock failure) {
    HomeTool::loadLiveList(kPageNum, page, std::move(success), std::move(error), std::move(failure), useCache);
}
