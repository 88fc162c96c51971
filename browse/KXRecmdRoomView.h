#pragma once
// Live rooms of one game, 28 a page, for the recommendations' "推荐主播" tab.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/KXRecmdGridView.h"
#include "browse/KXRoomItem.h"

class KXRecmdRoomView : public KXRecmdGridView {
public:
    static constexpr int64_t kPageCnt = 28;
    static std::shared_ptr<KXRecmdRoomView> initWithFrame(const ui::Rect& frame, ui::FlowLayout layout);
    KXRecmdRoomView(const ui::Rect& frame, ui::FlowLayout layout) : KXRecmdGridView(frame, layout, kPageCnt) {}
    std::string className() const override { return "KXRecmdRoomView"; }

    const std::string& gameId() const { return gameId_; }
    // Keeps the id and loads page 1 (also for the same id).
    void setGameId(const std::string& gameId);
    void recommendRoomItemSelected(std::function<void(const KXRoomItemPtr&)> callback) { roomCallBack_ = std::move(callback); }
    const std::vector<KXRoomItemPtr>& dataArr() const { return dataArr_; }

protected:
    void request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) override;
    void takeItems(const Json::Value& data, bool replace) override;
    int itemCount() const override { return (int)dataArr_.size(); }
    void fill(KXRoomItemView& tile, int index) override;
    void choose(int index) override;

private:
    std::string gameId_;
    std::vector<KXRoomItemPtr> dataArr_;
    std::function<void(const KXRoomItemPtr&)> roomCallBack_;
};
