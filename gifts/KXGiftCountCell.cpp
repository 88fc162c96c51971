/*
 * Builds two labels and a hairline without frames, places them on each layout pass and recolours
 * the labels on selection. The content view keeps the three alive while the members only watch
 * them, so each later use locks its pointer first.
 */
#include "gifts/KXGiftCountCell.h"

#include "gifts/KXGiftColors.h"

KXGiftCountCell::KXGiftCountCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    // The built-in highlight is off; the text colour from setSelected marks the chosen row
    // instead.
    selectionStyle = ui::CellSelectionStyle::None;
    auto left = ui::Label::create();
    left->setFont(ui::Font::system(12));
    left->setTextAlignment(ui::TextAlignment::Left);
    left->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(left);
    leftLabel_ = left;

    auto right = ui::Label::create();
    right->setFont(ui::Font::system(12));
    right->setTextAlignment(ui::TextAlignment::Right);
    right->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(right);
    rightLabel_ = right;

    auto line = ui::View::create();
    line->setBackgroundColor(ui::Color::lightGray());
    contentView()->addSubview(line);
    line_ = line;
}

void KXGiftCountCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    ui::Rect b = bounds();
    // In a row 100 wide the left label spans 10 to 40 and the right one 40 to 90, which leaves 10
    // free at both edges.
    double leftWidth = b.width() * 0.3;
    if (auto left = leftLabel_.lock()) left->setFrame({10, 0, leftWidth, b.height()});
    if (auto right = rightLabel_.lock()) right->setFrame({10 + leftWidth, 0, b.width() - 20 - leftWidth, b.height()});
    if (auto line = line_.lock()) line->setFrame({10, b.height() - 0.5, b.width() - 20, 0.5});
}

void KXGiftCountCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    ui::Color color = selected ? KXGiftColors::accent() : ui::Color::black();
    if (auto left = leftLabel_.lock()) left->setTextColor(color);
    if (auto right = rightLabel_.lock()) right->setTextColor(color);
}
