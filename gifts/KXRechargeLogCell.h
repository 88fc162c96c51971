#pragma once
// A row of the recharge log: what was paid and bought, the order id, the outcome in red or
// green and the time of day.
#include <memory>
#include <string>

#include "gifts/KXRechargeLogModel.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class KXRechargeLogCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXRechargeLogCell";
    explicit KXRechargeLogCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                               const std::string& reuseId = kReuseIdentifier);
    std::string className() const override { return "KXRechargeLogCell"; }
    static double getCellHeight() { return 70; }

    void setRecharge(const KXRechargeLogModel& recharge);
    const KXRechargeLogModel& recharge() const { return recharge_; }

    std::shared_ptr<ui::Label> goldLabel;
    std::shared_ptr<ui::Label> orderIdLabel;
    std::shared_ptr<ui::Label> statusLabel;
    std::shared_ptr<ui::Label> timeLabel;

private:
    void addCoinSubviews();
    KXRechargeLogModel recharge_;
};
