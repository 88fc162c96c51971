/*
 * Builds the five rows once and hands those same cells to the table, so the controls hold their
 * state across reloads. Choosing a size or position moves the highlight first and then calls the
 * weak delegate; the decoding row reports to this view, which passes the choice on. Instances must
 * come from create, since build needs shared_from_this and makes the controls that the setters
 * use. The sleep switch, its three buttons and a one-shot timer form one state, kept in step by
 * sleepSwitchChanged, sleepBtnClick and the timer's handler.
 */
#include "room/KXPlayerSettingView.h"

#include "platform/ui/Screen.h"

namespace {
std::shared_ptr<ui::TableViewCell> plainRow() {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setBackgroundColor(ui::Color::clear());
    cell->selectionStyle = ui::CellSelectionStyle::None;
    return cell;
}
}  // namespace

std::shared_ptr<KXPlayerSettingView> KXPlayerSettingView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXPlayerSettingView>(frame);
    view->build();
    return view;
}

KXPlayerSettingView::KXPlayerSettingView(const ui::Rect& frame)
    : ui::View(ui::Rect{frame.x(), frame.y(), kWidth, ui::Screen::main().shortSide()}) {}

std::shared_ptr<ui::TableViewCell> KXPlayerSettingView::choiceRow(const std::string& title,
                                                                  const std::vector<std::string>& choices,
                                                                  std::vector<std::shared_ptr<ui::Button>>& buttons,
                                                                  void (KXPlayerSettingView::*action)(uint64_t),
                                                                  double from) {
    const double h = KXPlayerSettingDecodeCell::getCellHeight();
    auto cell = plainRow();
    auto label = KXPlayerSettingDecodeCell::createLabelWithText(title);
    label->setFrame({15, 0, 90, h});
    cell->contentView()->addSubview(label);
    std::weak_ptr<KXPlayerSettingView> weak = std::static_pointer_cast<KXPlayerSettingView>(shared_from_this());
    // Three choices from x 105 get (316 - 105 - 10) / 3 = 67 each, so the buttons start at 105,
    // 172 and 239 and end at 306.
    const double width = (kWidth - from - 10) / static_cast<double>(choices.size());
    for (size_t i = 0; i < choices.size(); ++i) {
        auto button = KXPlayerSettingDecodeCell::createBtnWithNormal("cb_off.png", "cb_on.png");
        button->setTitle(choices[i]);
        button->setTitleColor(ui::Color::whiteColor());
        button->titleEdgeInsets = {0, 10, 0, 0};
        button->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
        button->setFrame({from + width * i, 0, width, h});
        const uint64_t index = i;
        // The handler holds the view weakly: the view owns the buttons, and a strong pointer back
        // would keep both alive for good.
        button->addTarget(ui::TouchUpInside, [weak, action, index] {
            if (auto s = weak.lock()) ((*s).*action)(index);
        });
        cell->contentView()->addSubview(button);
        buttons.push_back(button);
    }
    return cell;
}

void KXPlayerSettingView::build() {
    // The check boxes' size places the choices even without their artwork.
    for (const char* name : {"cb_off.png", "cb_on.png"}) {
        // This has to precede the decoding cell, whose buttons take their height from cb_off.png.
        if (ui::Image::named(name)->size().width <= 0) ui::Image::registerSize(name, {30, 30});
    }
    setBackgroundColor(ui::Color::black().withAlpha(0.8));
    auto self = std::static_pointer_cast<KXPlayerSettingView>(shared_from_this());
    std::weak_ptr<KXPlayerSettingView> weak = self;
    const double h = KXPlayerSettingDecodeCell::getCellHeight();

    rows.resize(kRowCount);
    rows[kSizeRow] = choiceRow("弹幕大小", {"大", "中", "小"}, sizeButtons, &KXPlayerSettingView::sizeBtnClick);
    rows[kPosRow] = choiceRow("弹幕位置", {"全屏", "顶部", "底部"}, posButtons, &KXPlayerSettingView::posBtnClick);

    // The switch over the choices: beside it, a third of the rest left each title no room.
    rows[kSleepRow] = choiceRow("定时关闭", {"30分", "60分", "90分"}, sleepButtons, &KXPlayerSettingView::sleepBtnClick);
    // With h = 63 the buttons fill the lower half from 31.5, and the switch, 31 high, sits at
    // 15.75 - 15.5 = 0.25, centred in the upper half.
    for (const auto& button : sleepButtons) button->setFrame({button->frame().x(), h / 2, button->frame().width(), h / 2});
    sleepSwitch = ui::Switch::create({105, h / 4 - 15.5, 51, 31});
    sleepSwitch->addTarget(ui::ValueChanged, [weak] {
        if (auto s = weak.lock()) s->sleepSwitchChanged(s->sleepSwitch->isOn());
    });
    rows[kSleepRow]->contentView()->addSubview(sleepSwitch);

    decodeCell = KXPlayerSettingDecodeCell::initWithStyle(ui::TableViewCellStyle::Default, "");
    decodeCell->setDelegate(std::static_pointer_cast<KXPlayerSettingProtocal>(self));
    decodeCell->setDecodeType(decodeType_);
    rows[kDecodeRow] = decodeCell;

    auto alphaRow = plainRow();
    auto alphaLabel = KXPlayerSettingDecodeCell::createLabelWithText("透明度");
    alphaLabel->setFrame({15, 0, 90, h});
    alphaRow->contentView()->addSubview(alphaLabel);
    alphaSlider = ui::Slider::create({105, (h - 30) / 2, kWidth - 105 - 20, 30});
    alphaSlider->minimumValue = 0.1;
    alphaSlider->maximumValue = 1;
    alphaSlider->setValue(1);
    alphaSlider->addTarget(ui::ValueChanged, [weak] {
        if (auto s = weak.lock()) s->alphaChanged(s->alphaSlider->value());
    });
    alphaRow->contentView()->addSubview(alphaSlider);
    rows[kAlphaRow] = alphaRow;

    // The table leaves 30 above and below. On a short side of 375 it is 315 high, exactly five
    // rows of 63.
    tableView = ui::TableView::create({0, 30, kWidth, bounds().height() - 60});
    tableView->setBackgroundColor(ui::Color::clear());
    tableView->separatorStyle = ui::SeparatorStyle::None;
    tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    addSubview(tableView);
    select(sizeButtons, sizeIndex_);
    select(posButtons, posIndex_);
}

void KXPlayerSettingView::select(std::vector<std::shared_ptr<ui::Button>>& buttons, uint64_t index) {
    // An index past the end clears the whole group, which the sleep row uses by passing the
    // group's size.
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setSelected(i == index);
}

// Types and button indices run differently: size type 2 gives index 0, "大", and position type 0
// gives index 1, "顶部". The delegate is told indices on a tap, not these types. Here the values are
// only shown, without calling playerSettingSize or playerSettingPos.
void KXPlayerSettingView::setSettingWithConfig(const KXPlayerConfig::BarrageLook& look, int64_t sizeType,
                                               int64_t posType) {
    sizeIndex_ = sizeType == 0 ? 2 : sizeType == 1 ? 1 : 0;
    posIndex_ = posType == 1 ? 0 : posType == 0 ? 1 : 2;
    select(sizeButtons, sizeIndex_);
    select(posButtons, posIndex_);
    alphaSlider->setValue(look.alpha);
}

void KXPlayerSettingView::setDecodeType(uint64_t type) {
    decodeType_ = type;
    // Only the row's display changes here; storing the setting and posting the notification belong
    // to a tap.
    decodeCell->setDecodeType(type);
    tableView->reloadData();
}

void KXPlayerSettingView::sizeBtnClick(uint64_t index) {
    sizeIndex_ = index;
    select(sizeButtons, index);
    if (auto d = delegate.lock()) d->playerSettingSize(index);
}

void KXPlayerSettingView::posBtnClick(uint64_t index) {
    posIndex_ = index;
    select(posButtons, index);
    if (auto d = delegate.lock()) d->playerSettingPos(index);
}

void KXPlayerSettingView::alphaChanged(double alpha) {
    if (auto d = delegate.lock()) d->playerSettingAlpha(alpha);
}

// Switching on starts the full time of the last choice, 30 minutes if none was made; switching off
// keeps that choice for the next time.
void KXPlayerSettingView::sleepSwitchChanged(bool on) {
    if (auto d = delegate.lock()) d->playerSettingSleepIsOpen(on);
    if (on) {
        select(sleepButtons, sleepChoice_);
        restartSleepTimer();
    } else {
        select(sleepButtons, sleepButtons.size());
        destory();
    }
}

void KXPlayerSettingView::sleepBtnClick(uint64_t choice) {
    // Rejects a choice outside kSleepMinutes before it is kept, because restartSleepTimer indexes
    // the array with sleepChoice_ unchecked.
    if (choice >= std::size(kSleepMinutes)) return;
    sleepChoice_ = choice;
    if (auto d = delegate.lock()) d->playerSettingSleepTime(kSleepMinutes[choice]);
    if (!sleepSwitch->isOn()) {
        sleepSwitch->setOn(true);
        // Sent from here only if the switch was off, and after the delegate has heard the minutes.
        if (auto d = delegate.lock()) d->playerSettingSleepIsOpen(true);
    }
    select(sleepButtons, choice);
    restartSleepTimer();
}

void KXPlayerSettingView::restartSleepTimer() {
    // If the old timer were not dropped, it would still fire at its own time. Choosing 60 minutes
    // when 10 of 30 have passed therefore starts a fresh 3600 seconds.
    destory();
    std::weak_ptr<KXPlayerSettingView> weak = std::static_pointer_cast<KXPlayerSettingView>(shared_from_this());
    sleepTimer_ = base::Timer::scheduled(static_cast<double>(kSleepMinutes[sleepChoice_] * 60), false, [weak](base::Timer&) {
        auto s = weak.lock();
        if (!s) return;
        s->sleepSwitch->setOn(false);
        select(s->sleepButtons, s->sleepButtons.size());
        if (auto d = s->delegate.lock()) d->playerSettingTimeOn();
    });
}

bool KXPlayerSettingView::sleepTimerRunning() const {
    auto timer = sleepTimer_.lock();
    // The timer's handler does not reset sleepTimer_, so a timer object that still exists must
    // also be valid to count as running.
    return timer && timer->isValid();
}

// Can be called with no timer pending. It leaves the switch and the highlighted button as they
// are.
void KXPlayerSettingView::destory() {
    if (auto timer = sleepTimer_.lock()) timer->invalidate();
    sleepTimer_.reset();
}

void KXPlayerSettingView::playerSettingDecode(uint64_t type) {
    // decodeCell calls this after it has stored the setting and posted the notification.
    // decodeType_ is updated first, so a delegate that reads it back gets the new choice.
    decodeType_ = type;
    if (auto d = delegate.lock()) d->playerSettingDecode(type);
}

int KXPlayerSettingView::numberOfRows(ui::TableView&, int) { return kRowCount; }

std::shared_ptr<ui::TableViewCell> KXPlayerSettingView::cellForRow(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < rows.size()) return rows[ip.row];
    return plainRow();
}

double KXPlayerSettingView::heightForRow(ui::TableView&, const ui::IndexPath&) {
    return KXPlayerSettingDecodeCell::getCellHeight();
}
