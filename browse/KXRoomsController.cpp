/*
 * Configures the shared room grid for the list of live rooms and answers its page requests through
 * HomeTool.
 */
#include "browse/KXRoomsController.h"

#include "app/net/HomeTool.h"

namespace {
KXRoomGridController::Options roomsOptions() {
    KXRoomGridController::Options o;
    o.pageSize = KXRoomsController::kPageNum;
    o.prefetchDistance = 3;
    o.firstLoadShowsLoading = false;
    o.footer = true;
    o.footerTexts = false;
    o.headerShowsLastUpdate = true;
    o.gridWidthCut = 75;
    o.gridAsWideAsScreen = true;
    o.itemAspect = 1.3888888;
    return o;
}
}  // namespace

KXRoomsController::KXRoomsController() : KXRoomGridController(roomsOptions()) {}

void KXRoomsController::requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                                    KXFailureBlock failure) {
    // The page size goes before the page number. Both are int64_t here, so the types would not
    // reveal a swap.
    HomeTool::loadLiveList(kPageNum, page, std::move(success), std::move(error), std::move(failure), useCache);
}
