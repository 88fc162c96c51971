/*
 * Fills a fixed four-row table with controls that start from the current barrage configuration. A
 * control's handler writes its field of that configuration first and calls barrageConfigChanged
 * after it. The control pointers follow the rows last built, and the handlers use them to update
 * labels and to tell the two tab bars apart.
 */
#include "chat/KXSettingBarrageVC.h"

#include <cmath>
#include <cstdio>

#include "chat/KXChatEnvironment.h"

namespace {

// The format must take exactly one double: "%.0f%%" with 80 gives "80%". A result longer than 31
// characters is cut off, not written past the buffer.
std::string percentText(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

KXSettingBarrageVC::KXSettingBarrageVC() = default;

std::shared_ptr<KXSettingBarrageVC> KXSettingBarrageVC::create() { return std::make_shared<KXSettingBarrageVC>(); }

void KXSettingBarrageVC::viewDidLoad() {
    contentSizeInPopup = {viewW, viewH};
    landscapeContentSizeInPopup = {viewW, viewH};
    view()->setBackgroundColor(ui::Color::rgb(235, 239, 245));
    setTitle("弹幕设置");
    // Set before setUpUI, which connects the table to heightForRow. The heights add up to 60 + 100
    // + 130 + 80 = 370, the height of the table's frame; scrolling is off, so a taller row needs a
    // taller frame too.
    heightArr = {60, 100, 130, 80};
    setUpUI();
}

void KXSettingBarrageVC::setUpUI() {
    tableView = ui::TableView::create({30, 30, tbvWidth, 370}, ui::TableViewStyle::Plain);
    tableView->setScrollEnabled(false);
    // shared_from_this needs an object already owned by a shared_ptr, so this cannot run from the
    // constructor. The table receives weak pointers because the page owns the table.
    auto self = std::static_pointer_cast<KXSettingBarrageVC>(shared_from_this());
    tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    tableView->setTableDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    view()->addSubview(tableView);
}

// Makes a new cell on each call with the title at the left; callers add their control to its
// contentView.
std::shared_ptr<ui::TableViewCell> KXSettingBarrageVC::baseCell(const std::string& title) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    cell->selectionStyle = ui::CellSelectionStyle::None;
    auto label = ui::Label::create({15, 10, 150, 40});
    label->setText(title);
    label->setTextAlignment(ui::TextAlignment::Left);
    cell->contentView()->addSubview(label);
    return cell;
}

std::shared_ptr<ui::TableViewCell> KXSettingBarrageVC::setUpBarrageSwitchCell() {
    auto cell = baseCell("弹幕开关");
    auto control = ui::Switch::create({tbvWidth - 60, 15, 60, 40});
    // The state is set before the handler is attached, so building the row cannot write the
    // configuration.
    control->setOn(KXChatEnvironment::barrageConfig()->isOpen);
    // The page holds the switch and the switch holds this closure, so a strong pointer here would
    // keep both alive for good. Once the page is gone the lock gives null and the event is
    // dropped.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    control->addTarget(ui::ValueChanged, [weak](ui::Control& c, unsigned) {
        if (auto self = std::static_pointer_cast<KXSettingBarrageVC>(weak.lock()))
            self->swtichStateChanged(static_cast<ui::Switch&>(c));
    });
    cell->contentView()->addSubview(control);
    barrageSwitch = control;
    return cell;
}

std::shared_ptr<ui::TableViewCell> KXSettingBarrageVC::setUpAlphaCell() {
    auto cell = baseCell("弹幕透明度");
    // The configuration keeps alpha as a fraction and the slider works in percent: 0.8 becomes 80
    // here, and sliderUp divides by 100 again.
    const double percent = KXChatEnvironment::barrageConfig()->alpha * 100;
    sizeLabel = ui::Label::create({tbvWidth - 165, 10, 150, 40});
    sizeLabel->setTextAlignment(ui::TextAlignment::Right);
    sizeLabel->setText(percentText("%.0f%%", percent));
    cell->contentView()->addSubview(sizeLabel);

    auto slider = ui::Slider::create({15, 70, tbvWidth - 20, 15});
    slider->minimumValue = 0;
    slider->maximumValue = 100;
    slider->setValue(percent);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    slider->addTarget(ui::ValueChanged, [weak](ui::Control& c, unsigned) {
        if (auto self = std::static_pointer_cast<KXSettingBarrageVC>(weak.lock()))
            self->sliderMoved(static_cast<ui::Slider&>(c));
    });
    // Moving the slider changes just the label; the configuration is written and announced on
    // release.
    slider->addTarget(ui::TouchUpInside, [weak](ui::Control& c, unsigned) {
        if (auto self = std::static_pointer_cast<KXSettingBarrageVC>(weak.lock()))
            self->sliderUp(static_cast<ui::Slider&>(c));
    });
    cell->contentView()->addSubview(slider);
    alphaSlider = slider;
    return cell;
}

std::shared_ptr<ui::TableViewCell> KXSettingBarrageVC::setUpBarrageSizeCell() {
    auto cell = baseCell("弹幕大小");
    auto config = KXChatEnvironment::barrageConfig();
    sizeBar = KXCustomTabBar::create({tbvWidth - 165, 10, 150, 50}, KXCustomTabBar::TypeSize, config->sizeType);
    sizeBar->delegate = std::static_pointer_cast<KXSettingBarrageVC>(shared_from_this());
    cell->contentView()->addSubview(sizeBar);

    previewLabel = ui::Label::create({15, 70, tbvWidth - 30, 40});
    previewLabel->layer().cornerRadius = 10;
    previewLabel->setClipsToBounds(true);
    previewLabel->setBackgroundColor(ui::Color::rgb(94, 186, 247));
    previewLabel->setTextColor(ui::Color::whiteColor());
    previewLabel->setTextAlignment(ui::TextAlignment::Center);
    previewLabel->setText("弹幕预览，这效果怎么样？");
    // These sizes must match the sizes array in customTabBarSelectItemWithIndex; a type other than
    // 1 or 2 gets 16.
    previewLabel->setFont(ui::Font::system(config->sizeType == 1 ? 20 : config->sizeType == 2 ? 24 : 16));
    cell->contentView()->addSubview(previewLabel);
    return cell;
}

std::shared_ptr<ui::TableViewCell> KXSettingBarrageVC::setUpBarrageLocCell() {
    auto cell = baseCell("弹幕位置");
    locBar = KXCustomTabBar::create({tbvWidth - 165, 10, 150, 60}, KXCustomTabBar::TypePosition,
                                    KXChatEnvironment::barrageConfig()->posType);
    locBar->delegate = std::static_pointer_cast<KXSettingBarrageVC>(shared_from_this());
    cell->contentView()->addSubview(locBar);
    return cell;
}

void KXSettingBarrageVC::swtichStateChanged(ui::Switch& control) {
    KXChatEnvironment::barrageConfig()->isOpen = control.isOn();
    KXChatEnvironment::barrageConfigChanged();
}

void KXSettingBarrageVC::sliderMoved(ui::Slider& slider) {
    // The cast drops the fraction, so 42.7 shows as 42%.
    if (sizeLabel) sizeLabel->setText(std::to_string((int)slider.value()) + "%");
}

void KXSettingBarrageVC::sliderUp(ui::Slider& slider) {
    KXChatEnvironment::barrageConfig()->alpha = float(slider.value() / 100);
    KXChatEnvironment::barrageConfigChanged();
}

void KXSettingBarrageVC::customTabBarSelectItemWithIndex(KXCustomTabBar& bar, int64_t index) {
    // The index is used as a subscript into the three sizes below, so it must lie in 0..2.
    if (index < 0 || index > 2) return;
    auto config = KXChatEnvironment::barrageConfig();
    // Both bars report to this method and are told apart by address. A bar from a row that has
    // since been rebuilt matches neither and changes nothing.
    if (sizeBar && &bar == sizeBar.get()) {
        const double sizes[] = {16, 20, 24};
        if (previewLabel) previewLabel->setFont(ui::Font::system(sizes[index]));
        config->sizeType = index;
    } else if (locBar && &bar == locBar.get()) {
        config->posType = index;
    } else {
        return;
    }
    KXChatEnvironment::barrageConfigChanged();
}

// A new row also needs a height in heightArr and a case in cellForRow, where the default already
// serves row 3.
int KXSettingBarrageVC::numberOfRows(ui::TableView&, int) { return 4; }

std::shared_ptr<ui::TableViewCell> KXSettingBarrageVC::cellForRow(ui::TableView&, const ui::IndexPath& ip) {
    switch (ip.row) {
        case 0: return setUpBarrageSwitchCell();
        case 1: return setUpAlphaCell();
        case 2: return setUpBarrageSizeCell();
        default: return setUpBarrageLocCell();
    }
}

double KXSettingBarrageVC::heightForRow(ui::TableView&, const ui::IndexPath& ip) {
    // A row without an entry gets height 0, as does every row before viewDidLoad fills the array.
    return ip.row >= 0 && (size_t)ip.row < heightArr.size() ? heightArr[(size_t)ip.row] : 0;
}
