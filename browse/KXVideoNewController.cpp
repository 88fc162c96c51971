/*
 * Places the newest grid and forwards its page requests to HomeTool, cache choice included.
 */
#include "browse/KXVideoNewController.h"

#include "app/net/HomeTool.h"
#include "platform/ui/Screen.h"

// The 20 taken from the top is added to the height: with a bar of 44 the grid starts at 104 and
// ends exactly at the screen's short side.
KXVideoNewController::KXVideoNewController(double topBarH)
    : KXVideoGridController(topBarH,
                            {0, kBarTop + topBarH - 20, ui::Screen::main().longSide() - kDockWidth,
                             ui::Screen::main().shortSide() - kBarTop + 20 - topBarH},
                            ui::Color::clear()) {}

void KXVideoNewController::requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                                       KXFailureBlock failure) {
    HomeTool::loadNewVideoList(kPageNum, page, std::move(success), std::move(error), std::move(failure), useCache);
}
