/*
 * Draws a round gift picture and slides a count out from behind its right edge, then lets both
 * rise and fade. setGiftNum() only writes the text; it stays out of sight until
 * showNumWithAnimation() moves the label into the clipping strip. The item does not remove itself
 * from its parent, which is left to the completion.
 */
#include "gifts/KXPlayerSendGiftItem.h"

#include "platform/ui/Animation.h"

KXPlayerSendGiftItem::KXPlayerSendGiftItem(const ui::Rect& frame) : ui::View({frame.origin, {kSide, kSide}}) {
    giftIcon_ = ui::ImageView::create({0, 0, kSide, kSide});
    giftIcon_->layer().cornerRadius = kSide / 2;
    giftIcon_->setClipsToBounds(true);
    addSubview(giftIcon_);

    // The count strip lies right of the picture, outside the item's own bounds.
    numView_ = ui::View::create({kSide, 0, 100, kSide});
    // Clipping is what hides the count at first: the label covers -100 to 0 in the strip, fully
    // left of its visible 0 to 100.
    numView_->setClipsToBounds(true);
    numView_->setBackgroundColor(ui::Color::clear());
    addSubview(numView_);

    numLabel_ = ui::Label::create({-100, 0, 100, kSide});
    numLabel_->setTextColor(ui::Color::whiteColor());
    numLabel_->setFont(ui::Font::boldSystem(20));
    numLabel_->setTextAlignment(ui::TextAlignment::Left);
    numLabel_->setBackgroundColor(ui::Color::clear());
    numView_->addSubview(numLabel_);
}

std::shared_ptr<KXPlayerSendGiftItem> KXPlayerSendGiftItem::create(const ui::Rect& frame) {
    return std::make_shared<KXPlayerSendGiftItem>(frame);
}

// Keeps the origin and ignores the size passed in, so the item stays a kSide square and the corner
// radius of kSide / 2 stays a circle.
void KXPlayerSendGiftItem::setFrame(const ui::Rect& frame) { ui::View::setFrame({frame.origin, {kSide, kSide}}); }

void KXPlayerSendGiftItem::setBounds(const ui::Rect& bounds) { ui::View::setBounds({bounds.origin, {kSide, kSide}}); }

void KXPlayerSendGiftItem::setGiftNum(int64_t num) {
    giftNum_ = num;
    numLabel_->setText("  X" + std::to_string(num));
}

void KXPlayerSendGiftItem::showNumWithAnimation(bool animated, std::function<void()> completion) {
    ui::Point c = numLabel_->center();
    // Centre -50 puts the 100 wide label at -100 to 0, hidden; centre 50 puts it at 0 to 100,
    // fully shown. Resetting it first lets the slide be repeated.
    numLabel_->setCenter({-50, c.y});
    // Without animation the count appears and stays: there is no fade, and the completion runs at
    // once.
    if (!animated) {
        numLabel_->setCenter({50, c.y});
        if (completion) completion();
        return;
    }
    // A strong reference, so the item lives through both stages even if its parent drops it.
    auto self = std::static_pointer_cast<KXPlayerSendGiftItem>(shared_from_this());
    ui::Animator::animate(
        0.3, 0, ui::AnimationOptionCurveEaseOut, [self, c] { self->numLabel_->setCenter({50, c.y}); },
        [self, completion](bool) {
            ui::Animator::animate(
                0.5, 1.0, ui::AnimationOptionNone,
                [self] {
                    // Moves the picture and the strip, not the item, whose own centre stays put.
                    // Both end 100 higher and fully transparent.
                    for (const auto& v : {std::static_pointer_cast<ui::View>(self->giftIcon_), self->numView_}) {
                        ui::Point p = v->center();
                        v->setCenter({p.x, p.y - 100});
                        v->setAlpha(0);
                    }
                },
                [completion](bool) {
                    if (completion) completion();
                });
        });
}
