#pragma once
// An anchor's hottest videos, 20 a page, for the recommendations' "主播视频" tab.
#include <string>

#include "browse/KXRecmdItemsGrid.h"
#include "browse/KXVideoInfo.h"

class KXRecmdVideoView : public KXRecmdItemsGrid<KXVideoInfo> {
public:
    static constexpr int64_t kPageCnt = 20;  // fixed by the endpoint
    static std::shared_ptr<KXRecmdVideoView> initWithFrame(const ui::Rect& frame, ui::FlowLayout layout);
    KXRecmdVideoView(const ui::Rect& frame, ui::FlowLayout layout)
        : KXRecmdItemsGrid(frame, layout, kPageCnt, "videos") {}
    std::string className() const override { return "KXRecmdVideoView"; }

    const std::string& anchorUid() const { return anchorUid_; }
    // Keeps the id and loads page 1 (also for the same id).
    void setAnchorUid(const std::string& uid);
    void recommendVideoItemSelected(std::function<void(const KXVideoInfoPtr&)> callback) {
        callBack_ = std::move(callback);
    }

protected:
    void request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) override;
    void fill(KXRoomItemView& tile, int index) override;

private:
    std::string anchorUid_;
};
