/*
 * Binds the recommendations' room grid to one game's live list; setGameId stores the id before
 * refreshData, because request takes it from gameId_, not from an argument.
 */
#include "browse/KXRecmdRoomView.h"

#include "app/net/HomeTool.h"
#include "browse/KXRoomItemView.h"

std::shared_ptr<KXRecmdRoomView> KXRecmdRoomView::initWithFrame(const ui::Rect& frame, ui::FlowLayout layout) {
    auto view = std::make_shared<KXRecmdRoomView>(frame, layout);
    // attach runs here, once a shared_ptr owns the view; inside the constructor there is no owner
    // yet.
    view->attach();
    return view;
}

void KXRecmdRoomView::setGameId(const std::string& gameId) {
    gameId_ = gameId;
    refreshData();
}

void KXRecmdRoomView::request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) {
    HomeTool::loadLiveListWithCategory(gameId_, kPageCnt, page, std::move(success), std::move(error),
                                       std::move(failure), false);
}

void KXRecmdRoomView::fill(KXRoomItemView& tile, int index) { tile.setRoomItem(dataArr()[index]); }
