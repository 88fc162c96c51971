/*
 * Builds a table row with a caption and two check-box buttons, exactly one of them selected. The
 * constructor adds the subviews first and then calls setDecodeType, which needs both buttons to
 * exist. A tap runs btnClick, which updates the row before anyone outside is told, while
 * setDecodeType alone only changes what the row holds and shows. The static builders keep no state
 * and also serve the other rows of the settings panel.
 */
#include "room/KXPlayerSettingDecodeCell.h"

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerSettingsAccess.h"

KXPlayerSettingDecodeCell::KXPlayerSettingDecodeCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    setBackgroundColor(ui::Color::clear());
    addSettingSubviews();
    setDecodeType(0);
}

std::shared_ptr<KXPlayerSettingDecodeCell> KXPlayerSettingDecodeCell::initWithStyle(ui::TableViewCellStyle,
                                                                                    const std::string& reuseIdentifier) {
    return std::make_shared<KXPlayerSettingDecodeCell>(reuseIdentifier);
}

double KXPlayerSettingDecodeCell::getCellHeight() { return (ui::Screen::main().shortSide() - 60) / 5; }

std::shared_ptr<ui::Label> KXPlayerSettingDecodeCell::createLabelWithText(const std::string& text) {
    auto label = ui::Label::create();
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::boldSystem(16));
    label->setTextAlignment(ui::TextAlignment::Left);
    label->setText(text);
    return label;
}

std::shared_ptr<ui::Button> KXPlayerSettingDecodeCell::createBtnWithNormal(const std::string& normal,
                                                                           const std::string& pressed) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setImage(ui::Image::named(normal), ui::StateNormal);
    // One picture serves both states, so the box looks ticked while a finger is down and stays so
    // once selected.
    button->setImage(ui::Image::named(pressed), ui::StateHighlighted);
    button->setImage(ui::Image::named(pressed), ui::StateSelected);
    return button;
}

std::shared_ptr<ui::Button> KXPlayerSettingDecodeCell::createBtnWithImgPath(const std::string& base) {
    return createBtnWithNormal(base + "_normal.png", base + "_pressed.png");
}

ui::Size KXPlayerSettingDecodeCell::sizeWithText(const std::string& text, const ui::Font& font, ui::Size maxSize) {
    return ui::TextMeasure::size(text, font, maxSize);
}

void KXPlayerSettingDecodeCell::addSettingSubviews() {
    const double h = getCellHeight();
    auto label = createLabelWithText("解码方式");
    contentView()->addSubview(label);
    label->setFrame({15, 0, 90, h});

    auto makeChoice = [&](const std::string& title, double x) {
        auto button = createBtnWithNormal("cb_off.png", "cb_on.png");
        contentView()->addSubview(button);
        button->setTitle(title, ui::StateNormal);
        button->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        button->titleEdgeInsets = {0, 10, 0, 0};
        button->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
        ui::ImagePtr image = button->imageForState(ui::StateNormal);
        // The height comes from the picture, or is 0 without one; setCenter then moves the button
        // to the middle of the row. With h = 63 and a picture 30 high, y goes from 0 to 16.5.
        button->setFrame({x, 0, 75, image ? image->size().height : 0});
        button->setCenter({button->center().x, h / 2});
        // The handler keeps a plain this, because shared_from_this cannot be used while the
        // constructor runs; it is valid only as long as the cell lives.
        button->addTarget(ui::TouchUpInside, [this](ui::Control& control, unsigned) {
            btnClick(static_cast<ui::Button&>(control));
        });
        return button;
    };
    softDecodeBtn_ = makeChoice("软解", label->frame().maxX());
    hardDecodeBtn_ = makeChoice("硬解", 231);
    hardDecodeBtn_->setTitleColor(ui::Color::gray(), ui::StateDisabled);
}

void KXPlayerSettingDecodeCell::setDecodeType(uint64_t type) {
    if (type >= 2) return;
    decodeType_ = type;
    // Clearing the old button comes before setting the new one. When the same type is set again
    // both are one button, and the reverse order would leave it unselected.
    if (auto previous = selectedBtn_.lock()) previous->setSelected(false);
    auto chosen = type == 1 ? hardDecodeBtn_ : softDecodeBtn_;
    selectedBtn_ = chosen;
    chosen->setSelected(true);
}

void KXPlayerSettingDecodeCell::btnClick(ui::Button& button) {
    // A tap on the selected button ends here, so the stream is not opened again for an unchanged
    // choice.
    if (selectedBtn_.lock().get() == &button) return;
    const uint64_t type = &button == softDecodeBtn_.get() ? 0 : 1;
    setDecodeType(type);
    // The setting is stored before the notification goes out, so an observer that reads it during
    // delivery finds the new value.
    KXPlayerSettingsAccess::current()->setHardDecode(type == 1);
    base::NotificationCenter::defaultCenter().post(kKXDecodeTypeChangedNotification);
    if (auto d = delegate_.lock()) d->playerSettingDecode(type);
}
