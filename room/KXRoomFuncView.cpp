/*
 * Builds up to three tappable entries in a row and reports taps to a weakly held delegate with the
 * entry's type. makeItem creates and wires each one, setupSubviews adds the badge and countdown to
 * the lottery entry, and layoutItems places whatever is visible. Later updates change only texts
 * and visibility, apart from the packs entry, whose switch also triggers a new layout.
 */
#include "room/KXRoomFuncView.h"

#include <cstdio>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace {
constexpr double kItemWidth = 70;
constexpr double kItemHeight = 84;
constexpr double kIconSide = 40;
constexpr double kBadgeSide = 18;
}  // namespace

// Setup runs after make_shared because makeItem calls shared_from_this, which needs an owning
// shared_ptr and so can't work inside the constructor.
std::shared_ptr<KXRoomFuncView> KXRoomFuncView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXRoomFuncView>(frame);
    view->setupSubviews();
    return view;
}

KXRoomFuncView::KXRoomFuncView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::whiteColor());
}

std::shared_ptr<ui::Button> KXRoomFuncView::makeItem(const char* picture, const char* title, int64_t type) {
    // The picture on the button, its name under it, the countdown (lottery only) below that.
    auto item = ui::Button::create(ui::Rect{0, 0, kItemWidth, kItemHeight});
    auto icon = ui::ImageView::create({(kItemWidth - kIconSide) / 2, 4, kIconSide, kIconSide});
    icon->setImage(ui::Image::named(picture));
    icon->setUserInteractionEnabled(false);
    item->addSubview(icon);
    auto name = ui::Label::create({0, 4 + kIconSide + 4, kItemWidth, 16});
    name->setText(title);
    name->setTextColor(ui::Color::darkGray());
    name->setFont(ui::Font::system(12));
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setUserInteractionEnabled(false);
    item->addSubview(name);
    item->setTag(static_cast<int>(type));
    // The button belongs to this view's tree, so a strong capture would form a cycle and keep the
    // view alive.
    std::weak_ptr<KXRoomFuncView> weak = std::static_pointer_cast<KXRoomFuncView>(shared_from_this());
    item->addTarget(ui::TouchUpInside, [weak, type] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate.lock()) d->roomFuncViewSelectedItemWithType(*self, type);
    });
    addSubview(item);
    return item;
}

void KXRoomFuncView::setupSubviews() {
    lotteryBtn = makeItem("ic_room_lottery", "抽奖", kLottery);
    rankBtn = makeItem("ic_room_rank", "排行榜", kRank);
    presentBtn = makeItem("ic_room_packs", "礼包", kPresent);
    presentBtn->setHidden(true);

    // Centres the badge on the icon's right edge: that edge is at (70 + 40) / 2 = 55, so the
    // 18-wide badge starts at 46.
    badgeLabel = ui::Label::create({(kItemWidth + kIconSide) / 2 - kBadgeSide / 2, 0, kBadgeSide, kBadgeSide});
    badgeLabel->setBackgroundColor(ui::Color::red());
    badgeLabel->setTextColor(ui::Color::whiteColor());
    badgeLabel->setFont(ui::Font::system(11));
    badgeLabel->setTextAlignment(ui::TextAlignment::Center);
    badgeLabel->layer().cornerRadius = kBadgeSide / 2;
    badgeLabel->setHidden(true);
    badgeLabel->setUserInteractionEnabled(false);
    lotteryBtn->addSubview(badgeLabel);

    countdownLabel = ui::Label::create({0, kItemHeight - 16, kItemWidth, 16});
    countdownLabel->setTextColor(ui::Color::rgb(255, 106, 61));
    countdownLabel->setFont(ui::Font::system(10));
    countdownLabel->setTextAlignment(ui::TextAlignment::Center);
    countdownLabel->setHidden(true);
    countdownLabel->setUserInteractionEnabled(false);
    lotteryBtn->addSubview(countdownLabel);
    layoutItems();
}

// Places visible entries from the left and leaves no hole for a hidden one: x runs 10, 90, 170, a
// step of 70 plus a gap of 10.
void KXRoomFuncView::layoutItems() {
    double x = 10;
    const double y = (bounds().height() - kItemHeight) / 2;
    for (const auto& item : {lotteryBtn, rankBtn, presentBtn}) {
        if (item->isHidden()) continue;
        item->setFrame({x, y, kItemWidth, kItemHeight});
        x += kItemWidth + 10;
    }
}

void KXRoomFuncView::hideBadgeLabel(bool hidden, bool which) { (which ? badgeLabel : countdownLabel)->setHidden(hidden); }

// Minutes aren't carried into hours: 125 gives 02:05, 3661 gives 61:01, and a negative value gives
// 00:00.
std::string KXRoomFuncView::countdownText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// The badge hides itself at zero or below, whereas the countdown only gets new text; its
// visibility changes through hideBadgeLabel.
void KXRoomFuncView::updateRemainTimes(int64_t number, bool which) {
    if (which) {
        badgeLabel->setText(std::to_string(number));
        badgeLabel->setHidden(number <= 0);
    } else {
        countdownLabel->setText(countdownText(number));
    }
}

void KXRoomFuncView::setPresentItemHidden(bool hidden) {
    presentBtn->setHidden(hidden);
    layoutItems();
}
