/*
 * Creates a digit label, a separator and a delete picture once, sizes them in layoutSubviews()
 * because the cell may be made with an empty frame, and lets showKey() switch between the two
 * looks.
 */
#include "gifts/KXPlayerNumberCell.h"

#include "platform/ui/Screen.h"

// A long side of 667 gives a width of about 60.6, so eleven keys fill one row.
ui::Size KXPlayerNumberCell::getCellSize() { return {ui::Screen::main().longSide() / 11, 48}; }

KXPlayerNumberCell::KXPlayerNumberCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    auto selectedBg = ui::View::create();
    selectedBg->setBackgroundColor(ui::Color::rgb(207, 213, 220));
    selectedBackgroundView = selectedBg;

    numLabel_ = ui::Label::create();
    numLabel_->setTextColor(ui::Color::black());
    numLabel_->setFont(ui::Font::system(14));
    numLabel_->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(numLabel_);

    verticalLine_ = ui::ImageView::create();
    verticalLine_->setBackgroundColor(ui::Color::rgb(235, 239, 245));
    contentView()->addSubview(verticalLine_);

    backspace_ = ui::ImageView::create();
    backspace_->setImage(ui::Image::named("ic_live_delect"));
    backspace_->setContentMode(ui::ContentMode::Center);
    backspace_->setHidden(true);
    contentView()->addSubview(backspace_);
}

void KXPlayerNumberCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    ui::Rect b = contentView()->bounds();
    numLabel_->setFrame(b);
    backspace_->setFrame(b);
    // Inset by 10 above and below: a 48 high key gets a 28 high line. The lower limit of 0 covers
    // an empty cell, where 0 - 20 would be negative.
    verticalLine_->setFrame({b.width() - 0.5, 10, 0.5, std::max(0.0, b.height() - 20)});
}

void KXPlayerNumberCell::showKey(int index) {
    // Index 0 gives 1, 8 gives 9, and 9 gives 10 mod 10 = 0. Any index outside 0 to 9, not just
    // 10, shows the delete picture. All visibility flags are written each time, so a reused key
    // keeps nothing from its last role.
    bool digit = index >= 0 && index < 10;
    numLabel_->setText(digit ? std::to_string((index + 1) % 10) : std::string());
    numLabel_->setHidden(!digit);
    verticalLine_->setHidden(!digit);
    backspace_->setHidden(digit);
}
