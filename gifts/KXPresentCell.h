#pragma once
// A tile of the gift-pack panel's grid: the pack's box (picture, "观看时长满" and the minutes
// of watching it needs; "已领取" over the picture once received) and its short name below.
#include <memory>
#include <string>

#include "gifts/KXPresentInfo.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXPresentCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXPresentCell";
    static constexpr const char* kReceivedText = "已领取";
    explicit KXPresentCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXPresentCell"; }

    // A null pack shows an empty tile (0 minutes, no mark, no name).
    void setModel(const KXPresentInfoPtr& model);
    const KXPresentInfoPtr& model() const { return model_; }
    void setSelected(bool selected) override;
    void layoutSubviews() override;

    // The last four characters of a pack name (the whole name when it is shorter).
    static std::string shortName(const std::string& name);
    // "%ld分钟" with the needed seconds divided by 60.
    static std::string minutesText(const KXPresentInfo* model);

    std::shared_ptr<ui::View> mainView() const { return mainView_.lock(); }
    std::shared_ptr<ui::Label> maskLabel() const { return maskLabel_.lock(); }
    std::shared_ptr<ui::Label> timeLabel() const { return timeLabel_.lock(); }
    std::shared_ptr<ui::Label> levelLabel() const { return levelLabel_.lock(); }

private:
    KXPresentInfoPtr model_;
    std::weak_ptr<ui::View> mainView_;
    std::weak_ptr<ui::ImageView> picture_;
    std::weak_ptr<ui::Label> caption_;
    std::weak_ptr<ui::Label> maskLabel_;
    std::weak_ptr<ui::Label> timeLabel_;
    std::weak_ptr<ui::Label> levelLabel_;
};
