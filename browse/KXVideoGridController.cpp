/*
 * Holds the grid settings that both video grids share, so a subclass gives only its frame,
 * background and request.
 */
#include "browse/KXVideoGridController.h"

namespace {
KXRoomGridController::Options videoOptions(const ui::Rect& frame, const ui::Color& background) {
    KXRoomGridController::Options o;
    o.pageSize = KXVideoGridController::kPageNum;
    o.prefetchDistance = 5;
    o.navigationBar = false;
    o.gridWidthCut = 150;
    o.gridAsWideAsScreen = true;
    o.itemAspect = 1.3888888;
    o.itemsKey = "videos";
    o.gridFrame = frame;
    o.gridBackground = background;
    o.pageBackground = ui::Color::whiteColor();
    return o;
}
}  // namespace

// The options go to the base constructor, before topBarH_ is set, so a free function builds them
// from the arguments alone.
KXVideoGridController::KXVideoGridController(double topBarH, const ui::Rect& gridFrame, const ui::Color& gridBackground)
    : KXRoomGridController(videoOptions(gridFrame, gridBackground)), topBarH_(topBarH) {}
