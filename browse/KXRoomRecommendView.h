#pragma once
// The strip under the room page's information bar: ten live rooms of the game being watched
// in a row that scrolls sideways, and "换一批" for another batch of ten (a page drawn at
// random among the game's full batches). A chosen tile goes to the select handle; the room
// page either says the room is already open or switches to it in place, which reloads the
// strip for the new room's game. One batch on show at a time: the reply of the batch asked
// for last wins, earlier ones are dropped.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/KXPager.h"
#include "browse/KXRoomItem.h"
#include "platform/ui/CollectionView.h"

namespace ui {
class Button;
class Label;
}  // namespace ui
class KXPlayController;

class KXRoomRecommendView : public ui::View, public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    static constexpr const char* kIdentifier = "recommendView";
    static constexpr const char* kAlreadyInRoom = "您已在该直播间";
    static constexpr int64_t kBatchSize = 10;
    static constexpr double kTopBarHeight = 44;

    explicit KXRoomRecommendView(const ui::Rect& frame);
    static std::shared_ptr<KXRoomRecommendView> initWithFrame(const ui::Rect& frame);
    std::string className() const override { return "KXRoomRecommendView"; }

    // The room page's strip: made under the information bar the first time, then showing the
    // game of the room information loaded last.
    static std::shared_ptr<KXRoomRecommendView> showIn(KXPlayController& page);

    const std::string& gameId() const { return gameId_; }
    // Stores the id and loads the first batch (also for the same id).
    void setGameId(const std::string& gameId);
    // A batch: page 1 without a sender, else a page drawn among 1 ... maxCount.
    void refreshData(ui::Button* sender);
    void setSelectHandle(std::function<void(const KXRoomItemPtr&)> handle) { selectHandle_ = std::move(handle); }

    // The two-tab variant's bar ("推荐主播" / "主播视频"), which nothing builds today.
    void addTopBar();
    void selectedOne(ui::Button& button);
    std::weak_ptr<ui::View> liveView, videoView;
    std::shared_ptr<ui::Button> lastBtn;

    int64_t maxCount() const { return maxCount_; }
    const std::vector<KXRoomItemPtr>& dataArr() const { return dataArr_; }
    std::shared_ptr<ui::CollectionView> mainCollectionView() const { return mainCollectionView_.lock(); }
    std::shared_ptr<ui::Button> refreshButton() const { return refreshButton_.lock(); }
    // Draws a whole number in [0, n) (tests pin it).
    std::function<int64_t(int64_t n)> randomBelow;

    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

private:
    void addNewTop();
    void addNewContent();

    int64_t maxCount_ = 1;
    std::string gameId_;
    std::vector<KXRoomItemPtr> dataArr_;
    std::function<void(const KXRoomItemPtr&)> selectHandle_;
    std::weak_ptr<ui::CollectionView> mainCollectionView_;
    std::weak_ptr<ui::Button> refreshButton_;
    KXPager pager_{kBatchSize};  // a batch is one page; the generation drops earlier batches
};
