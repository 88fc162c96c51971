/*
 * Binds the recommendations' video grid to one anchor, with the uid stored before the refresh
 * because request reads it from anchorUid_.
 */
#include "browse/KXRecmdVideoView.h"

#include "app/net/LiveTool.h"
#include "browse/KXRoomItemView.h"

std::shared_ptr<KXRecmdVideoView> KXRecmdVideoView::initWithFrame(const ui::Rect& frame, ui::FlowLayout layout) {
    auto view = std::make_shared<KXRecmdVideoView>(frame, layout);
    view->attach();
    return view;
}

void KXRecmdVideoView::setAnchorUid(const std::string& uid) {
    anchorUid_ = uid;
    refreshData();
}

void KXRecmdVideoView::request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) {
    // No page size goes out here, so changing kPageCnt alters only what the base class is told,
    // not the request.
    LiveTool::loadVideoInfoByHot(true, anchorUid_, page, std::move(success), std::move(error), std::move(failure));
}

void KXRecmdVideoView::fill(KXRoomItemView& tile, int index) { tile.setVideoModel(dataArr()[index]); }
