/*
 * Builds a transparent table row with a centred route name and a divider, and shows selection
 * purely by text colour. The constructor does all the setup, so initWithStyle only wraps it in a
 * shared_ptr.
 */
#include "room/KXStreamCell.h"

KXStreamCell::KXStreamCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    auto background = ui::View::create();
    background->setBackgroundColor(ui::Color::clear());
    setBackgroundView(background);
    auto selectedBackground = ui::View::create();
    selectedBackground->setBackgroundColor(ui::Color::clear());
    setSelectedBackgroundView(selectedBackground);
    setBackgroundColor(ui::Color::clear());
    initUI();
}

// The style argument is ignored; the constructor always passes Default.
std::shared_ptr<KXStreamCell> KXStreamCell::initWithStyle(ui::TableViewCellStyle, const std::string& reuseIdentifier) {
    return std::make_shared<KXStreamCell>(reuseIdentifier);
}

void KXStreamCell::initUI() {
    routeTitle_ = ui::Label::create({0, 0, 270, 59});
    routeTitle_->setBackgroundColor(ui::Color::clear());
    routeTitle_->setFont(ui::Font::system(20));
    routeTitle_->setTextColor(ui::Color::whiteColor());
    routeTitle_->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(routeTitle_);

    // The divider starts at 59 and is 0.5 high, which fits inside the 60 that getHeight reports;
    // keep the two in step.
    customSeperator_ = ui::ImageView::create({0, 59, 270, 0.5});
    customSeperator_->setImage(ui::Image::named("liveroom_line_divider.png"));
    contentView()->addSubview(customSeperator_);
}

void KXStreamCell::setSelected(bool selected, bool) {
    routeTitle_->setTextColor(selected ? selectedColor() : ui::Color::whiteColor());
}
