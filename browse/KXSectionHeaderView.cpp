/*
 * Builds the whole header in the constructor: a clear bar 44 high that carries a marker and a
 * title label, whose text comes later through myTitleLabel().
 */
#include "browse/KXSectionHeaderView.h"

#include "platform/ui/Screen.h"

KXSectionHeaderView::KXSectionHeaderView(const ui::Rect& frame) : ui::CollectionReusableView(frame) {
    double width = ui::Screen::main().longSide() - 75;
    constexpr double kHeight = 44;
    bar_ = ui::View::create({0, 0, width, kHeight});
    bar_->setBackgroundColor(ui::Color::clear());
    addSubview(bar_);
    // Four fifths of the bar height, centred: 35.2 high, so 4.4 stays free above and below.
    double markerHeight = kHeight * 0.8;
    auto marker = ui::View::create({15, (kHeight - markerHeight) / 2, 5, markerHeight});
    marker->setBackgroundColor(ui::Color::rgb(248, 152, 180));
    marker->setIdentifier("marker");
    bar_->addSubview(marker);
    auto title = ui::Label::create({20 + 5, 0, width / 2, kHeight});
    title->setBackgroundColor(ui::Color::clear());
    bar_->addSubview(title);
    myTitleLabel_ = title;
}
