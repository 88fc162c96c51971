#pragma once
// A row of the fans rank panel: the place (01 to 03 for the first three), the fan's medal with
// the room's fans title on it, the nickname and the closeness score.
#include <cstdint>
#include <memory>
#include <string>

#include "gifts/KXFansInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class KXFansRankCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AnchorVideoCell";
    explicit KXFansRankCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                            const std::string& reuseId = kReuseIdentifier);
    std::string className() const override { return "KXFansRankCell"; }
    static double getCellHeight() { return 50; }

    void setFansInfo(const std::shared_ptr<KXFansInfo>& info);
    void setRank(int64_t rank);  // 0-based place
    void setBadgeName(const std::string& name);
    // The medal text's colour for a fans level: white above 6, else grey.
    static ui::Color getFansTitleColor(int32_t level);
    // The medal picture of a fans level ("ic_medal_07").
    static std::string medalImageName(int32_t level);

    std::shared_ptr<KXFansInfo> fansInfo;
    int64_t rank = 0;
    std::string badgeName;

    std::shared_ptr<ui::Label> rankLabel;
    std::shared_ptr<ui::ImageView> badgeImageView;
    std::shared_ptr<ui::Label> badgeLabel;
    std::shared_ptr<ui::Label> closeLabel;
    std::shared_ptr<ui::Label> nickName;

private:
    void layoutRow();
};
