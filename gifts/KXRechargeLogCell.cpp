/*
 * Draws one log row on a transparent background. The constructor places the labels at fixed
 * positions, and setRecharge later changes only texts and colours, so a row can be filled
 * repeatedly without a new layout. The right-hand column is measured from the screen's longer
 * side, not from the row's own width.
 */
#include "gifts/KXRechargeLogCell.h"

#include <algorithm>

#include "gifts/KXGiftColors.h"
#include "gifts/KXLogDate.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kRed = ui::Color::rgb(244, 0, 0);
const ui::Color kGreen = ui::Color::rgb(0, 244, 0);
const ui::Color kLightGrey = ui::Color::rgb(185, 185, 185);

// Gives the same width in either orientation: a 375 by 667 screen yields 667 both ways.
double longestSide() {
    ui::Rect b = ui::Screen::main().bounds();
    return std::max(b.width(), b.height());
}
}  // namespace

KXRechargeLogCell::KXRechargeLogCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    auto normal = ui::View::create();
    normal->setBackgroundColor(ui::Color::clear());
    auto chosen = ui::View::create();
    chosen->setBackgroundColor(ui::Color::clear());
    setBackgroundView(normal);
    setSelectedBackgroundView(chosen);
    setBackgroundColor(ui::Color::clear());
    addCoinSubviews();
}

void KXRechargeLogCell::addCoinSubviews() {
    const double L = longestSide();
    goldLabel = ui::Label::create({20, 20, 200, 20});
    goldLabel->setAttributedText(ui::AttributedString("金币", ui::Font::system(14), ui::Color::gray()));
    contentView()->addSubview(goldLabel);

    orderIdLabel = ui::Label::create({15, goldLabel->frame().maxY(), 180, 20});
    // With a longest side of 667 the outcome and the time start at 572 and end at 652, which
    // leaves 15 points at the right, the same margin as the separator below.
    statusLabel = ui::Label::create({L - 95, 20, 80, 20});
    timeLabel = ui::Label::create({L - 95, 40, 80, 20});
    for (auto& label : {orderIdLabel, statusLabel, timeLabel}) {
        label->setFont(ui::Font::system(12));
        label->setTextColor(kLightGrey);
        label->setTextAlignment(ui::TextAlignment::Left);
        contentView()->addSubview(label);
    }
    // Undoes the light grey the loop has just set; setRecharge picks the colour again for each
    // outcome it knows.
    statusLabel->setTextColor(kGreen);

    // Half a point high and flush with the bottom: in a 70-point row it starts at 69.5. It relies
    // on the row really being getCellHeight() high.
    auto line = ui::View::create({15, getCellHeight() - 0.5, L - 30, 0.5});
    line->setBackgroundColor(ui::Color::rgb(191, 199, 199));
    contentView()->addSubview(line);
}

void KXRechargeLogCell::setRecharge(const KXRechargeLogModel& recharge) {
    recharge_ = recharge;
    auto status = [this](const char* text, const ui::Color& colour) {
        statusLabel->setText(text);
        statusLabel->setTextColor(colour);
    };
    switch (recharge.status) {
        case -1: status("查询失败", kRed); break;
        case 0: status("充值失败", kRed); break;
        case 1: status("发货失败", kRed); break;
        case 2: status("充值成功", kGreen); break;
        default: break;  // an unknown outcome leaves the line as it was
    }
    // A fee of "6" and an amount of 60 read "支付 ￥6 购买60金币", with the fee in the accent colour. The
    // fee is text and is shown as received, without rounding.
    ui::AttributedString gold("支付", ui::Font::system(14), ui::Color::black());
    gold.append(" ￥" + recharge.totalFee + " ", ui::Font::system(14), KXGiftColors::accent());
    gold.append("购买" + std::to_string(static_cast<long>(recharge.amount)) + "金币", ui::Font::system(14),
                ui::Color::black());
    goldLabel->setPreferredMaxLayoutWidth(goldLabel->frame().width());
    goldLabel->setAttributedText(gold);
    // A dateline with the time 14:05:09 shows 14:05; one that cannot be formatted leaves the label
    // blank.
    timeLabel->setText(KXLogDate::format(recharge.dateline, "%H:%M").value_or(""));
    orderIdLabel->setText(recharge.orderId);
}
