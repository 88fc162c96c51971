/*
 * Makes the backdrop in the constructor and adds it in create as the first subview, so items added
 * later lie above it; a bar built without create has no visible backdrop.
 */
#include "room/KXPlayerToolBar.h"

std::shared_ptr<KXPlayerToolBar> KXPlayerToolBar::create(const ui::Rect& frame) {
    auto bar = std::make_shared<KXPlayerToolBar>(frame);
    bar->addSubview(bar->backdrop_);
    return bar;
}

KXPlayerToolBar::KXPlayerToolBar(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    backdrop_ = ui::View::create(bounds());
    backdrop_->setBackgroundColor(ui::Color::black().withAlpha(0.8));
    backdrop_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    backdrop_->setUserInteractionEnabled(false);
}

void KXPlayerToolBar::layoutSubviews() {
    ui::View::layoutSubviews();
    backdrop_->setFrame(bounds());
}
