#pragma once
// An anchor's hottest videos, 20 a page, for the recommendations' "主播视频" tab.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/KXRecmdGridView.h"
#include "browse/KXVideoInfo.h"

class KXRecmdVideoView : public KXRecmdGridView {
public:
    static constexpr int64_t kPageCnt = 20;  // fixed by the endpoint
    static std::shared_ptr<KXRecmdVideoView> initWithFrame(const ui::Rect& frame, ui::FlowLayout layout);
    KXRecmdVideoView(const ui::Rect& frame, ui::FlowLayout layout) : KXRecmdGridView(frame, layout, kPageCnt) {}
    std::string className() const override { return "KXRecmdVideoView"; }

    const std::string& anchorUid() const { return anchorUid_; }
    // Keeps the id and loads page 1 (also for the same id).
    void setAnchorUid(const std::string& uid);
    void recommendVideoItemSelected(std::function<void(const KXVideoInfoPtr&)> callback) {
        videoCallBack_ = std::move(callback);
    }
    const std::vector<KXVideoInfoPtr>& dataArr() const { return dataArr_; }

protected:
    void request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) override;
    void takeItems(const Json::Value& data, bool replace) override;
    int itemCount() const override { return (int)dataArr_.size(); }
    void fill(KXRoomItemView& tile, int index) override;
    void choose(int index) override;

private:
    std::string anchorUid_;
    std::vector<KXVideoInfoPtr> dataArr_;
    std::function<void(const KXVideoInfoPtr&)> videoCallBack_;
};
