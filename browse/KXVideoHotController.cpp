/*
 * Places the hottest grid under the tab bar and forwards each page request to HomeTool. With a bar
 * height of 44 the grid starts at 80 + 44 = 124.
 */
#include "browse/KXVideoHotController.h"

#include "app/net/HomeTool.h"
#include "platform/ui/Screen.h"

KXVideoHotController::KXVideoHotController(double topBarH)
    : KXVideoGridController(topBarH,
                            {0, kBarTop + topBarH, ui::Screen::main().longSide() - kDockWidth,
                             ui::Screen::main().shortSide() - 64 - topBarH},
                            ui::Color::whiteColor()) {}

// The page size goes before the page number in the call; both are integers, so swapping them would
// still compile.
void KXVideoHotController::requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                                       KXFailureBlock failure) {
    HomeTool::loadHotVideoList(kPageNum, page, std::move(success), std::move(error), std::move(failure), useCache);
}
