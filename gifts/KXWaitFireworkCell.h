#pragma once
// One page of the waiting-firework strip: the tier's picture, who lit it, and the tier with
// the seconds left before it goes off.
#include <memory>

#include "gifts/KXFireWorkModel.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXWaitFireworkCell : public ui::View {
public:
    static std::shared_ptr<KXWaitFireworkCell> create(const ui::Rect& frame);
    explicit KXWaitFireworkCell(const ui::Rect& frame);
    std::string className() const override { return "KXWaitFireworkCell"; }

    void setModel(const KXFireWorkModelPtr& model);
    const KXFireWorkModelPtr& model() const { return model_; }

    const std::shared_ptr<ui::ImageView>& firework() const { return firework_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return timeLabel_; }

    // "<tier>烟花将在" + " <seconds> " (blue, larger) + "秒后点燃".
    static ui::AttributedString timeText(const std::string& tierName, int64_t lefttime);

private:
    void addAllSubViews();

    KXFireWorkModelPtr model_;
    std::shared_ptr<ui::ImageView> firework_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> timeLabel_;
};
