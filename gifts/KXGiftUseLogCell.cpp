/*
 * Lays out one log row with fixed frames and fills its three texts from an entry. The frames are
 * set once in the constructor, so the row does not adapt to other widths.
 */
#include "gifts/KXGiftUseLogCell.h"

KXGiftUseLogCell::KXGiftUseLogCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    setBackgroundColor(ui::Color::clear());
    giftLabel = ui::Label::create({20, 10, 260, 20});
    giftLabel->setFont(ui::Font::system(14));
    nicknameLabel = ui::Label::create({20, 32, 260, 18});
    timeLabel = ui::Label::create({300, 20, 140, 20});
    for (auto& label : {nicknameLabel, timeLabel}) {
        label->setFont(ui::Font::system(12));
        label->setTextColor(ui::Color::rgb(185, 185, 185));
    }
    for (auto& label : {giftLabel, nicknameLabel, timeLabel}) contentView()->addSubview(label);
    // Half a point high on the row's lower edge: 60 − 0.5 = 59.5.
    auto line = ui::View::create({15, getCellHeight() - 0.5, 420, 0.5});
    line->setBackgroundColor(ui::Color::rgb(191, 199, 199));
    contentView()->addSubview(line);
}

void KXGiftUseLogCell::setGiftUse(const KXGiftUseLogModel& entry) {
    // All three texts are written on each call, empty ones too, so nothing of an earlier entry
    // stays. The time loses its seconds: "18:07:42" becomes "18:07".
    giftLabel->setText(entry.name + " ×" + std::to_string(static_cast<long>(entry.count)));
    nicknameLabel->setText(entry.nickname.empty() ? "" : "送给" + entry.nickname);
    auto day = entry.stringYearMonthDay(), time = entry.stringTime();
    timeLabel->setText(day && time ? *day + " " + time->substr(0, 5) : "");
}
