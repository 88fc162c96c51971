#pragma once
// Live rooms of one game, 28 a page, for the recommendations' "推荐主播" tab.
#include <string>

#include "browse/KXRecmdItemsGrid.h"
#include "browse/KXRoomItem.h"

class KXRecmdRoomView : public KXRecmdItemsGrid<KXRoomItem> {
public:
    static constexpr int64_t kPageCnt = 28;
    static std::shared_ptr<KXRecmdRoomView> initWithFrame(const ui::Rect& frame, ui::FlowLayout layout);
    KXRecmdRoomView(const ui::Rect& frame, ui::FlowLayout layout)
        : KXRecmdItemsGrid(frame, layout, kPageCnt, "rooms") {}
    std::string className() const override { return "KXRecmdRoomView"; }

    const std::string& gameId() const { return gameId_; }
    // Keeps the id and loads page 1 (also for the same id).
    void setGameId(const std::string& gameId);
    void recommendRoomItemSelected(std::function<void(const KXRoomItemPtr&)> callback) {
        callBack_ = std::move(callback);
    }

protected:
    void request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) override;
    void fill(KXRoomItemView& tile, int index) override;

private:
    std::string gameId_;
};
