#pragma once
// A row of the gift-use log: the gift and how many, whom it went to, the day and time.
#include <memory>
#include <string>

#include "gifts/KXGiftUseLogModel.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class KXGiftUseLogCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXGiftUseLogCell";
    explicit KXGiftUseLogCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                              const std::string& reuseId = kReuseIdentifier);
    std::string className() const override { return "KXGiftUseLogCell"; }
    static double getCellHeight() { return 60; }

    // "<name> ×<count>", "送给<nickname>", the date and the time of day.
    void setGiftUse(const KXGiftUseLogModel& entry);

    std::shared_ptr<ui::Label> giftLabel;
    std::shared_ptr<ui::Label> nicknameLabel;
    std::shared_ptr<ui::Label> timeLabel;
};
