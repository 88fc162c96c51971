/*
 * Stacks a picture view and a label of the same key-sized frame in the content view, so a key
 * shows whichever of the two gets filled. Both backgrounds are clear, so the empty one hides
 * nothing.
 */
#include "gifts/KXFullKeyBoardCell.h"

#include "platform/ui/Screen.h"

double KXFullKeyBoardCell::keyWidth() { return (ui::Screen::main().longSide() - 100) / 11; }

KXFullKeyBoardCell::KXFullKeyBoardCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    setBackgroundColor(ui::Color::clear());
    double w = keyWidth();
    imgView_ = ui::ImageView::create({0, 0, w, kKeyHeight});
    imgView_->setContentMode(ui::ContentMode::Center);
    imgView_->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(imgView_);

    numLabel_ = ui::Label::create({0, 0, w, kKeyHeight});
    numLabel_->setTextColor(ui::Color::whiteColor());
    numLabel_->setTextAlignment(ui::TextAlignment::Center);
    numLabel_->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(numLabel_);

    // Centred by height: (42 − 24) / 2 = 9 pt stay free above and below the line.
    separator_ = ui::View::create({0, (kKeyHeight - 24) / 2, 0.5, 24});
    separator_->setBackgroundColor(ui::Color::gray());
    contentView()->addSubview(separator_);
}
