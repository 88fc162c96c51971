/*
 * Sets the text style, clear backgrounds and bottom line once, in the constructor, so a reused
 * cell needs only new text.
 */
#include "chat/KXHotWordsCell.h"

KXHotWordsCell::KXHotWordsCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    textLabel()->setTextColor(ui::Color::rgb(198, 207, 201));
    textLabel()->setFont(ui::Font::system(16));
    setBaseCellBg();
    addHotSubviews();
}

void KXHotWordsCell::setBaseCellBg() {
    setBackgroundColor(ui::Color::clear());
    auto background = ui::View::create();
    background->setBackgroundColor(ui::Color::clear());
    setBackgroundView(background);
    auto selected = ui::View::create();
    selected->setBackgroundColor(ui::Color::clear());
    setSelectedBackgroundView(selected);
}

void KXHotWordsCell::addHotSubviews() {
    // 49.5 + 0.5 = 50, the height getCellHeight() returns, so the line ends at the row's bottom
    // edge; change both together.
    auto line = ui::View::create({0, 49.5, bounds().width(), 0.5});
    line->setBackgroundColor(ui::Color::rgb(77, 82, 77));
    line->setAutoresizingMask(ui::FlexibleWidth);
    contentView()->addSubview(line);
}
