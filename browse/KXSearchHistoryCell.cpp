/*
 * Draws a keyword row with a square delete button near the right edge and a thin line along the
 * bottom, and reports a press of the button to the delegate with the index last stored in the
 * cell.
 */
#include "browse/KXSearchHistoryCell.h"

#include "platform/ui/Button.h"

KXSearchHistoryCell::KXSearchHistoryCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    setBackgroundColor(ui::Color::clear());
    textLabel()->setBackgroundColor(ui::Color::clear());
    deleteBtn_ = ui::Button::create(ui::ButtonType::Custom);
    deleteBtn_->setIdentifier("deleteBtn");
    deleteBtn_->setImage(ui::Image::named("nav_close"));
    deleteBtn_->addTarget(ui::TouchUpInside, [this] { deleteBtnClicked(); });
    contentView()->addSubview(deleteBtn_);
    line_ = ui::View::create();
    line_->setBackgroundColor(ui::Color::lightGray());
    contentView()->addSubview(line_);
}

void KXSearchHistoryCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    // The button is as wide as the row is high: in a 300 by 44 content view, x is 300 - 8 - 44 =
    // 248.
    deleteBtn_->setFrame({b.width() - 8 - b.height(), 0, b.height(), b.height()});
    line_->setFrame({0, b.height() - 0.5, b.width(), 0.5});
}

void KXSearchHistoryCell::deleteBtnClicked() {
    if (auto d = delegate.lock()) d->searchHistoryCellWillDeleteWithIndex(index);
}
