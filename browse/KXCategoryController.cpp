/*
 * Configures the shared room grid for one game and supplies its page request, which sends the
 * game's ID.
 */
#include "browse/KXCategoryController.h"

#include "app/net/HomeTool.h"

namespace {
KXRoomGridController::Options categoryOptions() {
    KXRoomGridController::Options o;
    // The same constant goes into requestPage, so the grid and the request agree on the page size.
    o.pageSize = KXCategoryController::kPageNum;
    o.prefetchDistance = 7;
    o.firstPageFromCache = false;
    o.emptyState = true;
    o.homeBar = false;
    o.roomLabel = "游戏分类";
    o.gridWidthCut = 75;
    o.itemAspect = 1.3888888;
    return o;
}
}  // namespace

KXCategoryController::KXCategoryController() : KXRoomGridController(categoryOptions()) {}

void KXCategoryController::requestPage(int64_t page, bool, KXSuccessBlock success, KXErrorBlock error,
                                       KXFailureBlock failure) {
    // The cache flag is ignored and false is passed on; without a gameItem the ID goes out empty.
    HomeTool::loadLiveListWithCategory(gameItem ? gameItem->ID : std::string(), kPageNum, page, std::move(success),
                                       std::move(error), std::move(failure), false);
}
