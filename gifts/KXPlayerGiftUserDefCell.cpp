/*
 * Builds the row's views once, at the fixed cell size, and leaves the text and the line's
 * visibility to be set through the accessors; after that only the count's colour changes here,
 * following selection.
 */
#include "gifts/KXPlayerGiftUserDefCell.h"

#include "gifts/KXGiftColors.h"

KXPlayerGiftUserDefCell::KXPlayerGiftUserDefCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    ui::Size size = getCellSize();
    setFrame({0, 0, size.width, size.height});
    setBackgroundColor(ui::Color::clear());
    auto selectedBg = ui::View::create();
    selectedBg->setBackgroundColor(ui::Color::rgb(61, 66, 85));
    setSelectedBackgroundView(selectedBg);

    numLabel_ = ui::Label::create({0, 0, size.width, size.height});
    numLabel_->setFont(ui::Font::system(12));
    numLabel_->setTextAlignment(ui::TextAlignment::Center);
    numLabel_->setTextColor(ui::Color::whiteColor());
    numLabel_->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(numLabel_);

    // Top 37.5 plus height 0.5 ends exactly at the row's bottom, 38; 10 + 60 leaves 10 free on
    // each side of the 80 width.
    horizenLine_ = ui::ImageView::create({10, 37.5, 60, 0.5});
    horizenLine_->setBackgroundColor(ui::Color::rgb(40, 45, 53));
    contentView()->addSubview(horizenLine_);
}

void KXPlayerGiftUserDefCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    // Set on both branches, so the count goes back to white on deselection.
    numLabel_->setTextColor(selected ? KXGiftColors::accent() : ui::Color::whiteColor());
}
