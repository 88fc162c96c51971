/*
 * Runs the full-screen gift panel, a strip that waits below the landscape screen and slides up:
 * pick a gift, pick or type a count, send. Two small inner objects feed the gift row and the count
 * strip from the panel's lists and pass taps back to it. Taps and keypad input settle into one
 * chosen gift and one count text, and sending reads just those two. A send starts the animation in
 * the father view and then calls the host's handler with the gift and the number. Opening, closing
 * and the keypad all shift the frame by relative steps, so each upward move needs its matching
 * downward one.
 */
#include "gifts/KXPlayerFullGiftView.h"

#include <algorithm>

#include "account/KXUser.h"
#include "app/net/HttpTool.h"
#include "app/ui/CommonFunc.h"
#include "gifts/KXComboView.h"
#include "gifts/KXFullGiftCell.h"
#include "gifts/KXFullGiftCountCell.h"
#include "gifts/KXGiftColors.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/Screen.h"
#include "gifts/KXGiftHooks.h"

namespace {
constexpr double kMargin = 10;
constexpr double kRowHeight = 80;
ui::Color nearBlack() { return ui::Color::rgb(10, 10, 10); }
ui::Font font18() { return ui::Font::system(18); }
ui::Font font14() { return ui::Font::system(14); }
}  // namespace

// The gift row's data source and delegate.
class KXPlayerFullGiftView::Gifts : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    // Holds the panel by raw pointer because the panel owns this object through gifts_; a shared
    // pointer back would form a cycle. It must not be asked for anything after the panel is gone.
    explicit Gifts(KXPlayerFullGiftView* panel) : panel_(panel) {}
    int numberOfItems(ui::CollectionView&, int) override { return static_cast<int>(panel_->giftArr_.size()); }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& row, const ui::IndexPath& ip) override {
        auto cell = row.dequeueReusableCell(KXFullGiftCell::kReuseIdentifier, ip);
        auto tile = std::dynamic_pointer_cast<KXFullGiftCell>(cell);
        // The index is checked against the current list, since the row may ask with a position
        // from before a list change. The dequeued cell is still returned then, just without a new
        // picture.
        if (tile && ip.row >= 0 && ip.row < static_cast<int>(panel_->giftArr_.size())) {
            tile->setBackgroundColor(ui::Color::clear());
            panel_->loadPicture(*tile, panel_->giftArr_[ip.row]);
        }
        return cell;
    }
    void didSelectItem(ui::CollectionView&, const ui::IndexPath& ip) override { panel_->selectGiftAt(ip.row); }

private:
    KXPlayerFullGiftView* panel_;
};

// The count strip's data source and delegate.
class KXPlayerFullGiftView::Counts : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    // Same ownership as in Gifts: the panel owns this object, which points back without owning.
    explicit Counts(KXPlayerFullGiftView* panel) : panel_(panel) {}
    int numberOfItems(ui::CollectionView&, int) override { return static_cast<int>(panel_->countArr_.size()); }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& strip, const ui::IndexPath& ip) override {
        auto cell = strip.dequeueReusableCell(KXFullGiftCountCell::kReuseIdentifier, ip);
        auto tile = std::dynamic_pointer_cast<KXFullGiftCountCell>(cell);
        if (tile && ip.row >= 0 && ip.row < static_cast<int>(panel_->countArr_.size()))
            tile->numLabel()->setText(panel_->countArr_[ip.row]);
        return cell;
    }
    void didSelectItem(ui::CollectionView&, const ui::IndexPath& ip) override { panel_->selectCountAt(ip.row); }

private:
    KXPlayerFullGiftView* panel_;
};

// The frame sits just under the bottom edge of a landscape screen, whose height is the short side.
// On a 667 by 375 screen this gives x 0, y 375 and width 667, so nothing shows until openPanel
// moves it up.
ui::Rect KXPlayerFullGiftView::restingFrame() {
    const auto& screen = ui::Screen::main();
    return {0, screen.shortSide(), screen.longSide(), kHeight};
}

std::shared_ptr<KXPlayerFullGiftView> KXPlayerFullGiftView::create(const ui::Rect& frame,
                                                                   const std::shared_ptr<ui::View>& fatherView) {
    auto panel = std::make_shared<KXPlayerFullGiftView>(frame, fatherView);
    // Building calls shared_from_this, which needs an owning shared_ptr, so it can't move into the
    // constructor.
    panel->build();
    auto& hooks = KXGiftHooks::shared();
    if (hooks.signedIn()) {
        auto user = hooks.currentUser();
        if (user && user->rich) {
            const auto& rich = *user->rich;
            // A signed-in user whose gold or coin record is missing sees 0 for it. Without a
            // signed-in user, or without the rich data, the label keeps the "--" placeholders set
            // while building.
            panel->updateAccountInfo(rich.gold ? rich.gold->count : 0, rich.coin ? rich.coin->count : 0);
        }
    }
    return panel;
}

KXPlayerFullGiftView::KXPlayerFullGiftView(const ui::Rect& frame, const std::shared_ptr<ui::View>& fatherView)
    : ui::View(frame),
      fatherView_(fatherView),
      gifts_(std::make_shared<Gifts>(this)),
      counts_(std::make_shared<Counts>(this)) {}

KXPlayerFullGiftView::~KXPlayerFullGiftView() = default;

// Lays out the subviews from the size at creation. It must run once, before any other call,
// because the other methods reach the subviews through weak pointers that are filled here.
void KXPlayerFullGiftView::build() {
    const double W = bounds().width();
    const double H = bounds().height();
    auto self = std::static_pointer_cast<KXPlayerFullGiftView>(shared_from_this());
    std::weak_ptr<KXPlayerFullGiftView> weak = self;
    // Hidden doubles as the closed state: openPanel does nothing unless the panel is hidden, and
    // closePanel does nothing if it is.
    setHidden(true);

    ui::FlowLayout rowLayout;
    // Tiles are as tall as the row, so there is a single line that scrolls sideways.
    rowLayout.itemSize = {80, 80};
    rowLayout.minimumInteritemSpacing = 5;
    rowLayout.minimumLineSpacing = 5;
    rowLayout.scrollDirection = ui::ScrollDirection::Horizontal;
    auto row = ui::CollectionView::create({kMargin, kMargin, 0.65 * W, kRowHeight}, rowLayout);
    row->setBackgroundColor(ui::Color::clear());
    row->showsHorizontalScrollIndicator = false;
    row->registerClass<KXFullGiftCell>(KXFullGiftCell::kReuseIdentifier);
    row->setDataSource(gifts_);
    row->setCollectionDelegate(gifts_);
    addSubview(row);
    // The view tree owns the subview and the member only observes it, which is why users lock it
    // and test for null.
    giftCollectionView_ = row;

    const double balanceX = row->frame().maxX();
    // The label takes what the row leaves free. With W = 667 the row covers 10 to 443.55, and the
    // balance gets 667 - 10 - 443.55 = 213.45 up to the right margin.
    auto balance = ui::Label::create({balanceX, row->frame().midY() - 15, W - kMargin - balanceX, 30});
    balance->setTextAlignment(ui::TextAlignment::Right);
    balance->setBackgroundColor(ui::Color::clear());
    balance->setAttributedText(getAccountInfoAttrString("--", "--"));
    addSubview(balance);
    accountInfoLabel_ = balance;

    // The bottom kKeyboardHeight of the panel belongs to the number pad, so the lower controls are
    // placed upward from its top edge.
    const double keyboardY = H - kKeyboardHeight;
    auto send = ui::Button::create(ui::Rect{W - kMargin - 80, keyboardY - kMargin - 40, 80, 40});
    send->setTitle("赠送");
    send->setTitleColor(ui::Color::whiteColor());
    send->setBackgroundColor(KXGiftColors::accent());
    send->layer().cornerRadius = 5;
    // The button is a subview of the panel, so a strong capture here would keep the panel alive
    // through its own child.
    send->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->sendFullGift();
    });
    addSubview(send);
    sendButton_ = send;
    const ui::Rect sendFrame = send->frame();

    auto giftInfo = ui::Label::create({kMargin, sendFrame.y(), 0.3 * W, sendFrame.height()});
    giftInfo->setBackgroundColor(ui::Color::clear());
    giftInfo->setAttributedText(getGiftInfoAttrString("请选择礼物", "--金币"));
    addSubview(giftInfo);
    giftInfoLabel_ = giftInfo;

    const double stripX = giftInfo->frame().maxX() + kMargin;
    const double stripRight = sendFrame.x() - 20;
    // The strip fills the gap between gift text and send button. With W = 667 it runs from 220.1
    // to 557, which is 336.9 wide. Below a width of about 186 the gap would turn negative, so it
    // is held at 0.
    const ui::Rect stripFrame{stripX, sendFrame.midY() - 20, std::max(0.0, stripRight - stripX), 40};

    // Behind the strip: seen only while the strip is hidden for the keyboard.
    auto custom = ui::Label::create({stripRight - 250, stripFrame.y(), 250, 40});
    custom->setBackgroundColor(ui::Color::gray());
    custom->layer().cornerRadius = 5;
    custom->setClipsToBounds(true);
    custom->setFont(font14());
    custom->setText(kCustomPrompt);
    addSubview(custom);
    customCountLabel_ = custom;

    ui::FlowLayout stripLayout;
    stripLayout.itemSize = {60, 40};
    stripLayout.minimumInteritemSpacing = 10;
    stripLayout.minimumLineSpacing = 10;
    stripLayout.scrollDirection = ui::ScrollDirection::Horizontal;
    auto strip = ui::CollectionView::create(stripFrame, stripLayout);
    // The strip lies over the custom count label and shares its right edge, so it needs a solid
    // background to cover that label.
    strip->setBackgroundColor(nearBlack());
    strip->showsHorizontalScrollIndicator = false;
    strip->registerClass<KXFullGiftCountCell>(KXFullGiftCountCell::kReuseIdentifier);
    strip->setDataSource(counts_);
    strip->setCollectionDelegate(counts_);
    addSubview(strip);
    giftCountCollectionView_ = strip;

    auto keyboard = KXPlayerFullKeyBoard::create({0, keyboardY, ui::Screen::main().longSide(), kKeyboardHeight});
    keyboard->setBackgroundColor(nearBlack());
    // The pad gets a weak reference to the panel, which in turn owns the pad as a subview. Its key
    // presses come back through the fullKeyBoard methods.
    keyboard->setDelegate(std::weak_ptr<KXPlayerFullKeyBoardDelegate>(self));
    addSubview(keyboard);
    keyBoard_ = keyboard;
}

// ---------------------------------------------------------------- texts

ui::AttributedString KXPlayerFullGiftView::getAccountInfoAttrString(const std::string& gold, const std::string& coin) {
    ui::AttributedString s;
    s.append("我的账户  |  金币 ", font18(), ui::Color::lightGray());
    s.append("  " + gold, font18(), ui::Color::whiteColor());
    s.append("  柯维币 ", font18(), ui::Color::lightGray());
    s.append("  " + coin, font18(), ui::Color::whiteColor());
    return s;
}

ui::AttributedString KXPlayerFullGiftView::getGiftInfoAttrString(const std::string& name, const std::string& price) {
    ui::AttributedString s;
    s.append("  " + name, font18(), ui::Color::lightGray());
    s.append("  " + price, font18(), KXGiftColors::accent());
    return s;
}

ui::AttributedString KXPlayerFullGiftView::getCustomCountAttrString(const std::string& digits) {
    ui::AttributedString s;
    s.append("礼物个数：", font14(), ui::Color::black());
    s.append(digits, font14(), ui::Color::whiteColor());
    return s;
}

// A null gift leaves the present text standing; the "choose a gift" prompt is put back by
// setGiftArr instead.
void KXPlayerFullGiftView::updateGiftInfo(const KXGiftModelPtr& gift) {
    if (!gift) return;
    if (auto label = giftInfoLabel_.lock()) label->setAttributedText(getGiftInfoAttrString(gift->name, gift->priceText()));
}

void KXPlayerFullGiftView::updateAccountInfo(int64_t gold, int64_t coin) {
    if (auto label = accountInfoLabel_.lock())
        label->setAttributedText(getAccountInfoAttrString(std::to_string(gold), std::to_string(coin)));
}

// ---------------------------------------------------------------- gifts

void KXPlayerFullGiftView::setGiftArr(std::vector<KXGiftModelPtr> gifts) {
    giftArr_ = std::move(gifts);
    // Null entries must go first: the search below and the later uses read the models without
    // testing them.
    giftArr_.erase(std::remove(giftArr_.begin(), giftArr_.end(), nullptr), giftArr_.end());
    int index = -1;
    if (currentGiftModel_) {
        for (size_t i = 0; i < giftArr_.size(); ++i)
            if (giftArr_[i] == currentGiftModel_ || giftArr_[i]->ID == currentGiftModel_->ID) {
                index = static_cast<int>(i);
                break;
            }
    }
    selectedIndex_ = index;
    // The model is taken from the new list, so a send hands over the fresh object and not the old
    // one with the same ID.
    currentGiftModel_ = index >= 0 ? giftArr_[index] : nullptr;
    if (!currentGiftModel_)
        if (auto label = giftInfoLabel_.lock()) label->setAttributedText(getGiftInfoAttrString("请选择礼物", "--金币"));
    auto row = giftCollectionView_.lock();
    // The choice is already settled at this point, so it is right even when there is no row to
    // refresh.
    if (!row) return;
    row->reloadData();
    // Selecting follows the reload because the index refers to the new list.
    if (index >= 0) row->selectItem({0, index}, false);
}

// Cells are reused, so a slow download may finish after its cell has moved on to another gift.
// Each cell has a shared string with the URL it wants now, and a finished download is applied only
// if its own URL still matches. If a cell asked for a and was then reused for b, the late a
// compares unequal to b and is dropped.
void KXPlayerFullGiftView::loadPicture(KXFullGiftCell& cell, const KXGiftModelPtr& gift) {
    auto& wanted = wantedPictures_[&cell];
    if (!wanted) wanted = std::make_shared<std::string>();
    const std::string url = gift ? gift->mobileimg : std::string();
    *wanted = url;
    std::weak_ptr<ui::ImageView> weakImage = cell.imageView();
    std::weak_ptr<std::string> weakWanted = wanted;
    // The old picture is cleared, and the wanted URL stored, before the download starts; a
    // callback that ran at once would otherwise be rejected or wiped.
    if (auto image = cell.imageView()) image->setImage(nullptr);
    HttpTool::downloadImage(url, nullptr, [weakImage, weakWanted, url](std::shared_ptr<ui::Image> picture, bool) {
        auto image = weakImage.lock();
        // The string is owned by the panel's map, so once the panel is gone this lock fails and
        // the picture is ignored.
        auto w = weakWanted.lock();
        if (image && w && *w == url) image->setImage(picture);
    });
}

void KXPlayerFullGiftView::selectGiftAt(int index) {
    if (index < 0 || index >= static_cast<int>(giftArr_.size())) return;
    auto row = giftCollectionView_.lock();
    // Clears the previously chosen tile when another one is picked. Tapping the chosen gift again
    // skips this, so it stays selected.
    if (row && selectedIndex_ >= 0 && selectedIndex_ != index) row->deselectItem({0, selectedIndex_}, false);
    selectedIndex_ = index;
    currentGiftModel_ = giftArr_[index];
    updateGiftInfo(currentGiftModel_);
}

// Returns null when nothing is chosen or the row has no tile for the index. The chosen gift itself
// is kept in currentGiftModel_, so a send doesn't depend on this result.
std::shared_ptr<KXFullGiftCell> KXPlayerFullGiftView::selectedGiftCell() const {
    auto row = giftCollectionView_.lock();
    if (!row || selectedIndex_ < 0) return nullptr;
    return std::dynamic_pointer_cast<KXFullGiftCell>(row->cellForItem({0, selectedIndex_}));
}

// ---------------------------------------------------------------- counts

int64_t KXPlayerFullGiftView::integerValue(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Stopping here keeps a long digit string from overflowing. The result is then still above
        // kMaxCount, so a caller that compares against the limit decides correctly.
        if (value > kMaxCount * 10) break;  // only short digit strings are counts
    }
    return value;
}

void KXPlayerFullGiftView::selectCountAt(int index) {
    if (index < 0 || index >= static_cast<int>(countArr_.size())) return;
    btnCurrentCount_ = countArr_[index];
    // An ordinary preset is done once its text is stored. Only the custom entry goes on to raise
    // the number pad.
    if (btnCurrentCount_ != kCustomCount) return;
    // Hiding the strip uncovers the custom count label, which shows the typed digits.
    if (auto strip = giftCountCollectionView_.lock()) strip->setHidden(true);
    std::weak_ptr<KXPlayerFullGiftView> weak = std::static_pointer_cast<KXPlayerFullGiftView>(shared_from_this());
    moveBy(-kKeyboardHeight, [weak] {
        // The flag is set when the slide has ended, and from then on an outside tap lowers the pad
        // instead of closing the panel.
        if (auto self = weak.lock()) self->isCustomKbShow_ = true;
    });
}

// Shows the prompt for an empty count, otherwise the digits. The alignment is set in both cases
// because the same label switches between them.
void KXPlayerFullGiftView::showCustomCount() {
    auto label = customCountLabel_.lock();
    if (!label) return;
    if (currentCount_.empty()) {
        label->setText(kCustomPrompt);
        label->setTextAlignment(ui::TextAlignment::Left);
    } else {
        label->setAttributedText(getCustomCountAttrString(currentCount_));
        label->setTextAlignment(ui::TextAlignment::Center);
    }
}

void KXPlayerFullGiftView::fullKeyBoardSelectedWithCount(const std::string& digit) {
    currentCount_ += digit;
    // A typed count has no leading zero: pressing 0 on an empty count leaves it empty, while 0
    // after 1 gives 10.
    if (!currentCount_.empty() && currentCount_[0] == '0') {
        if (currentCount_.size() == 1)
            currentCount_.clear();
        else
            currentCount_.erase(0, 1);
    }
    // The limit is written back as text, so a further digit lands on the limit again and a delete
    // removes the last digit of the limit, not of what was typed.
    if (integerValue(currentCount_) > kMaxCount) currentCount_ = std::to_string(kMaxCount);
    if (auto label = customCountLabel_.lock()) {
        label->setAttributedText(getCustomCountAttrString(currentCount_));
        label->setTextAlignment(ui::TextAlignment::Center);
    }
    // sendFullGift reads btnCurrentCount_, so the typed text is copied there after each key.
    btnCurrentCount_ = currentCount_;
}

void KXPlayerFullGiftView::fullKeyBoardDeleteOne() {
    if (currentCount_.size() == 1) {
        currentCount_.clear();
        showCustomCount();
    } else if (currentCount_.size() > 1) {
        currentCount_.pop_back();
        showCustomCount();
    }
    // After the last digit is deleted this is empty, which parses to 0, so a send asks for the
    // count again.
    btnCurrentCount_ = currentCount_;
}

// Undoes the lift made by selectCountAt. The shift is relative, so it belongs after the pad has
// been raised; the strip comes back and the flag is cleared only when the slide has ended.
void KXPlayerFullGiftView::fullKeyBoardBack() {
    std::weak_ptr<KXPlayerFullGiftView> weak = std::static_pointer_cast<KXPlayerFullGiftView>(shared_from_this());
    moveBy(kKeyboardHeight, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto strip = self->giftCountCollectionView_.lock()) strip->setHidden(false);
        self->isCustomKbShow_ = false;
    });
}

// Shifts the panel vertically from wherever it is now; negative values move up. The animation
// block holds the panel strongly so it exists when the frame is set, and done may be empty.
void KXPlayerFullGiftView::moveBy(double dy, std::function<void()> done) {
    auto self = shared_from_this();
    ui::Animator::animate(
        0.2, [self, dy] { self->setFrame(self->frame().offsetBy(0, dy)); },
        [done](bool) {
            if (done) done();
        });
}

// ---------------------------------------------------------------- host

void KXPlayerFullGiftView::openPanel() {
    if (!isHidden()) return;
    // Made visible before the move so that the slide can be seen; closePanel hides in the
    // completion for the same reason.
    setHidden(false);
    moveBy(-kVisibleHeight, {});
}

void KXPlayerFullGiftView::closePanel() {
    if (isHidden()) return;
    std::weak_ptr<View> weak = weak_from_this();
    moveBy(kVisibleHeight, [weak] {
        if (auto self = weak.lock()) self->setHidden(true);
    });
}

// Steps back one level per tap: with the pad up the first tap lowers it, and the next one after
// the slide closes the panel.
void KXPlayerFullGiftView::handleTapOutside() {
    if (isCustomKbShow_)
        fullKeyBoardBack();
    else
        closePanel();
}

// ---------------------------------------------------------------- sending

void KXPlayerFullGiftView::sendFullGift() {
    // The checks run gift first, then count, so a viewer with neither is told about the gift. A
    // missing handler or an empty list ends the send without a message.
    if (!currentGiftModel_) {
        CommonFunc::showAlert("请选择礼物");
        return;
    }
    const int64_t count = integerValue(btnCurrentCount_);
    if (count == 0) {
        CommonFunc::showAlert("请重新输入礼物个数");
        return;
    }
    if (!sendGiftHandle || giftArr_.empty()) return;
    // Gift and handler are copied to locals because the handler may change the choice, reload the
    // list or replace itself while it runs.
    const KXGiftModelPtr gift = currentGiftModel_;
    const SendGiftHandle handle = sendGiftHandle;
    // The animation starts without waiting for the handler's outcome. If the father view is gone
    // it is skipped and the handler still runs.
    sendGiftAnimation(count);
    handle(gift, count);
}

// Flies a round copy of the gift to the screen centre with the count above it, then fades both
// out. The flight takes 0.3 s, the pause 0.5 s and the fade 0.4 s, about 1.2 s in all. The views
// live in the father view, not the panel, so they don't move along when the panel slides.
void KXPlayerFullGiftView::sendGiftAnimation(int64_t count) {
    auto father = fatherView_.lock();
    if (!father) return;
    const auto& screen = ui::Screen::main();
    const ui::Point middle{screen.longSide() / 2, screen.shortSide() / 2};

    auto picture = ui::ImageView::create({0, 0, 50, 50});
    picture->layer().cornerRadius = 25;
    picture->setClipsToBounds(true);
    picture->setBackgroundColor(ui::Color::whiteColor());
    ui::Point start;
    if (auto tile = selectedGiftCell(); tile && tile->imageView()) {
        auto image = tile->imageView();
        picture->setImage(image->image());
        // The tile's centre is converted into the father view's coordinates, because that is where
        // the flying picture is placed.
        start = image->convertPointTo({image->bounds().midX(), image->bounds().midY()}, father.get());
    } else if (auto row = giftCollectionView_.lock()) {
        // The chosen tile is scrolled out of the row: fly from the row's middle.
        start = convertPointTo(row->center(), father.get());
    }
    picture->setCenter(start);
    if (superviewRaw() == father.get())
        father->insertSubviewAbove(picture, shared_from_this());
    else
        father->addSubview(picture);
    father->bringSubviewToFront(picture);

    auto combo = KXComboView::create({0, 0, 250, 60});
    combo->setBackgroundColor(ui::Color::clear());
    combo->setCenter({middle.x, middle.y - 65});
    combo->setGiftCount(count);
    father->addSubview(combo);

    // The father view owns both views. The callbacks hold them weakly, so they don't prolong their
    // life if the father goes away first.
    std::weak_ptr<ui::View> weakPicture = picture;
    std::weak_ptr<ui::View> weakCombo = combo;
    auto fly = ui::BasicAnimation::make("position", start, middle, 0.3);
    // The view gets its final position at once while the animation draws the way there, so it
    // doesn't jump back when the animation ends. The transforms and alpha values below are handled
    // alike.
    picture->setCenter(middle);
    fly->completion = [weakPicture, weakCombo](bool) {
        base::dispatchAfter(0.5, [weakPicture, weakCombo] {
            auto p = weakPicture.lock();
            auto c = weakCombo.lock();
            if (!p) return;
            if (c) {
                const ui::Point from = c->center();
                // The count drifts up by 40 points while it fades, and the picture fades in place.
                const ui::Point to{from.x, from.y - 40};
                c->layer().addAnimation(ui::BasicAnimation::make("position", from, to, 0.4), "countUp");
                c->setCenter(to);
                c->layer().addAnimation(ui::BasicAnimation::make("opacity", 1.0, 0.0, 0.4), "countDecay");
                c->setAlpha(0);
            }
            auto decay = ui::BasicAnimation::make("opacity", 1.0, 0.0, 0.4);
            // Both views leave the father view here, at the end of the fade; without this, each
            // send would leave two invisible views behind.
            decay->completion = [weakPicture, weakCombo](bool) {
                if (auto p2 = weakPicture.lock()) p2->removeFromSuperview();
                if (auto c2 = weakCombo.lock()) c2->removeFromSuperview();
            };
            p->layer().addAnimation(decay, "giftDecay");
            p->setAlpha(0);
        });
    };
    picture->layer().addAnimation(fly, "flyAnimation");

    // Growth runs beside the flight: 1.0 to 1.8 in 0.1 s, then back to 1.5 in 0.2 s, so it ends
    // with the 0.3 s flight. The 50 point picture peaks at 90 and settles at 75.
    auto grow = ui::BasicAnimation::make("transform.scale", 1.0, 1.8, 0.1);
    picture->setTransform(ui::AffineTransform::scale(1.8, 1.8));
    grow->completion = [weakPicture](bool) {
        auto p = weakPicture.lock();
        if (!p) return;
        p->layer().addAnimation(ui::BasicAnimation::make("transform.scale", 1.8, 1.5, 0.2), "scareAnimation1");
        p->setTransform(ui::AffineTransform::scale(1.5, 1.5));
    };
    picture->layer().addAnimation(grow, "scareAnimation");
}
