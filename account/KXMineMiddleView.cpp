/*
 * Shows two tabs and, beside them, a strip with edit and clear buttons that belongs to the history
 * tab. A tap updates the bar first and then tells the delegate, whereas setSelectedType() called
 * from code changes the bar alone. Each change of selection also ends edit mode, so a tab starts
 * with the clear button hidden.
 */
#include "account/KXMineMiddleView.h"

#include "platform/ui/Image.h"

namespace {
const ui::Color kBlue = ui::Color::rgb(0, 159, 249);
const ui::Color kLine = ui::Color::rgb(217, 217, 217);
constexpr double kTabWidth = 144;
}  // namespace

std::shared_ptr<KXMineMiddleView> KXMineMiddleView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXMineMiddleView>(frame);
    view->setBackgroundColor(ui::Color::whiteColor());
    view->setupUI();
    return view;
}

std::shared_ptr<ui::Button> KXMineMiddleView::makeTab(int tag, const char* title, const char* image, double x) {
    const double b = bounds().size.height;
    auto btn = ui::Button::create(ui::Rect{x, 0, kTabWidth, b});
    // The tag is both the type given to setSelectedType() and the page index sent to the delegate.
    btn->setTag(tag);
    btn->setTitle(title);
    btn->setTitleColor(ui::Color::gray());
    btn->setTitleColor(kBlue, ui::StateSelected);
    btn->setImage(ui::Image::named(image));
    // The selected picture is found by name: "me_subscribebtn" becomes "me_subscribebtn_sel".
    btn->setImage(ui::Image::named(std::string(image) + "_sel"), ui::StateSelected);
    btn->imageEdgeInsets = {0, -5, 0, 0};
    // The button owns this handler; a strong pointer to itself in it would keep the button from
    // being freed.
    std::weak_ptr<ui::Button> weakBtn = btn;
    btn->addTarget(ui::TouchUpInside, [this, weakBtn] {
        if (auto button = weakBtn.lock()) itemClick(*button);
    });
    addSubview(btn);
    return btn;
}

void KXMineMiddleView::setupUI() {
    const double w = bounds().size.width;
    const double b = bounds().size.height;
    subscribeBtn = makeTab(0, "我的订阅", "me_subscribebtn", 0);
    auto separator = ui::View::create({kTabWidth, 18, 1, b - 36});
    separator->setBackgroundColor(kLine);
    addSubview(separator);
    historyBtn = makeTab(1, "观看历史", "me_historybtn", kTabWidth + 1);
    auto bottom = ui::View::create({0, b - 1, w, 1});
    bottom->setBackgroundColor(kLine);
    addSubview(bottom);

    // The strip takes what the tabs and the separator leave: 2 * 144 + 1 = 289, so a bar 725 wide
    // has a strip of 436.
    const double editX = 2 * kTabWidth + 1;
    editView = ui::View::create({editX, 0, w - editX, b});
    editView->setBackgroundColor(ui::Color::clear());
    addSubview(editView);
    const double ew = w - editX;
    editBtn = ui::Button::create(ui::Rect{ew - 20 - 60, (b - 28) / 2, 60, 28});
    editBtn->setTitle("编辑");
    editBtn->setTitleColor(kBlue);
    editBtn->setBackgroundColor(ui::Color::clear());
    editBtn->titleLabel()->setFont(ui::Font::system(14));
    editBtn->layer().cornerRadius = 14;
    editBtn->layer().borderWidth = 1;
    editBtn->layer().borderColor = kBlue;
    editBtn->addTarget(ui::TouchUpInside, [this] { editBtnClick(); });
    editView->addSubview(editBtn);
    // Positions count from the strip, not the bar. In a strip of 436 the clear button spans 256 to
    // 336 and the edit button 356 to 416, leaving gaps of 20.
    clearBtn = ui::Button::create(ui::Rect{ew - 20 - 60 - 20 - 80, (b - 28) / 2, 80, 28});
    clearBtn->setTitle("全部清除");
    clearBtn->setTitleColor(ui::Color::whiteColor());
    clearBtn->setBackgroundColor(kBlue);
    clearBtn->titleLabel()->setFont(ui::Font::system(14));
    clearBtn->layer().cornerRadius = 14;
    clearBtn->addTarget(ui::TouchUpInside, [this] { clearBtnClick(); });
    editView->addSubview(clearBtn);

    // Needs both tabs, the strip and its two buttons, so it stays last.
    setSelectedType(0);
}

void KXMineMiddleView::setSelectedType(int type) {
    selectedType_ = type;
    // The old tab is cleared before the new one is set; the other way round, choosing the same tab
    // again would leave it unselected.
    if (auto old = selectedBtn.lock()) old->setSelected(false);
    auto btn = type == 0 ? subscribeBtn : historyBtn;
    btn->setSelected(true);
    selectedBtn = btn;
    editView->setHidden(type == 0);
    setEditSelected(false);
}

void KXMineMiddleView::setEditSelected(bool editing) {
    editSelected_ = editing;
    // Changes the look and the stored flag only; editBtnClick() is what informs the delegate.
    editBtn->setTitle(editing ? "完成" : "编辑");
    clearBtn->setHidden(!editing);
}

void KXMineMiddleView::hideEditView(bool hide) {
    if (editView) editView->setHidden(hide);
}

void KXMineMiddleView::itemClick(ui::Button& button) {
    auto selected = selectedBtn.lock();
    // Tapping the current tab again does nothing, so edit mode survives it.
    if (selected && button.tag() == selected->tag()) return;
    // Read before setSelectedType() overwrites the selection. Going from subscriptions to history
    // sends (0, 1).
    const int from = selected ? selected->tag() : 0;
    setSelectedType(button.tag());
    if (auto d = delegate.lock()) d->middleViewFrom(from, button.tag());
}

void KXMineMiddleView::editBtnClick() {
    setEditSelected(!editSelected_);
    // Sent after the flip, so the delegate receives the new state.
    if (auto d = delegate.lock()) d->middleViewEdit(editSelected_);
}

void KXMineMiddleView::clearBtnClick() {
    // The bar stays in edit mode; the delegate decides what is cleared.
    if (auto d = delegate.lock()) d->middleViewClear();
}
