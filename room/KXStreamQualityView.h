#pragma once
// The full-screen player's route and quality picker over the whole screen: a page of
// quality buttons ("超清", "高清", "标清", as many as the chosen route offers) or the list of
// routes. A pick goes to the delegate and fades the picker out; a tap beside the choices
// only fades it out. It starts faded out (alpha 0).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "room/KXCdnTool.h"
#include "room/KXPlayerControlsDelegate.h"

class KXStreamQualityView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kListWidth = 270;
    static constexpr double kQualityButtonWidth = 120, kQualityButtonHeight = 44, kQualityGap = 30;

    static std::shared_ptr<KXStreamQualityView> create(const ui::Rect& frame);
    explicit KXStreamQualityView(const ui::Rect& frame);
    std::string className() const override { return "KXStreamQualityView"; }

    std::weak_ptr<KXStreamQualityDelegate> delegate;

    void setCdnArray(KXRouteTable routes);
    const KXRouteTable& cdnArray() const { return cdnArray_; }
    // 0 super, 1 high, 2 normal quality.
    void setQualityType(int64_t type);
    int64_t qualityType() const { return qualityType_; }
    // Ignored outside the routes; else lays the quality buttons out for that route.
    void setStreamIndex(int64_t index);
    int64_t streamIndex() const { return streamIndex_; }
    void showQuality();
    void showStream();
    void hideAnimate(bool animated);

    void qualityBtnClick(int64_t type);

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override;
    double heightForRow(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::TableView> streamTableView;
    std::shared_ptr<ui::View> qualityView;
    // Super, high and normal quality, in that order.
    std::vector<std::shared_ptr<ui::Button>> qualityButtons;

private:
    void build();
    void layoutQualityButtons();
    size_t qualityCount() const;

    KXRouteTable cdnArray_;
    int64_t qualityType_ = 0;
    int64_t streamIndex_ = 0;
};
