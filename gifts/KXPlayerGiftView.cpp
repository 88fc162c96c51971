/*
 * Runs the gift bar from choosing a gift to the flying item. Strip feeds the collection view from
 * dataes_ and turns taps into chooseGift(), which keeps selectedGift_ and selectedIndex_ in step.
 * A tap on the send button passes the checks in sendBtnClick(), then sendGift() adds an item,
 * queues it in animateDataes_, starts its flight and tells the delegate. When a flight ends,
 * animationDidStop() takes an item off that queue and lets it show its count. The subviews are
 * made in create(), and the other methods rely on them.
 */
#include "gifts/KXPlayerGiftView.h"

#include <cmath>

#include "account/KXUser.h"
#include "app/ui/CommonFunc.h"
#include "gifts/KXGiftColors.h"
#include "gifts/KXPlayerGiftCell.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "gifts/KXGiftHooks.h"

// The gift strip's data source and delegate.
class KXPlayerGiftView::Strip : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    explicit Strip(KXPlayerGiftView* panel) : panel_(panel) {}
    int numberOfItems(ui::CollectionView&, int) override { return static_cast<int>(panel_->dataes_.size()); }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& strip, const ui::IndexPath& ip) override {
        auto cell = strip.dequeueReusableCell(KXPlayerGiftCell::kReuseIdentifier, ip);
        auto tile = std::dynamic_pointer_cast<KXPlayerGiftCell>(cell);
        const int count = static_cast<int>(panel_->dataes_.size());
        // A cell of another type, or an index the list no longer has, goes back unfilled, so
        // dataes_ is never read out of range.
        if (!tile || ip.row < 0 || ip.row >= count) return cell;
        tile->setModel(panel_->dataes_[ip.row]);
        tile->verticalLine()->setHidden(ip.row == count - 1);
        // Nothing chosen yet: the last gift is.
        if (!panel_->selectedGift_ && ip.row == count - 1) {
            // Has to come before setSelected below, which compares the row with selectedIndex_.
            // With three gifts and none chosen, the tile for row 2 makes itself the choice while
            // it is being filled.
            panel_->chooseGift(ip.row);
            strip.selectItem(ip, false);
        }
        // A reused tile may still look selected from another gift, so the state is written again
        // from the index each time.
        tile->setSelected(ip.row == panel_->selectedIndex_);
        return cell;
    }
    void didSelectItem(ui::CollectionView& strip, const ui::IndexPath& ip) override {
        // The old tile is deselected while selectedIndex_ still names it; chooseGift() overwrites
        // the index. With 4 chosen and 1 tapped, item 4 is cleared and then the index becomes 1.
        if (panel_->selectedIndex_ >= 0 && panel_->selectedIndex_ != ip.row)
            strip.deselectItem({0, panel_->selectedIndex_}, false);
        panel_->chooseGift(ip.row);
    }

private:
    // A plain pointer: the panel owns this object through strip_, so a shared one would form a
    // cycle.
    KXPlayerGiftView* panel_;
};

// The order matters: setSelectNum() writes the title of defBtn_, which addGiftSubviews() creates.
// selectNum_ starts at 0, so the 1 counts as a change and the title is written. addGiftSubviews()
// itself needs shared_from_this(), so it cannot run in the constructor.
std::shared_ptr<KXPlayerGiftView> KXPlayerGiftView::create(const ui::Rect& frame) {
    auto panel = std::make_shared<KXPlayerGiftView>(frame);
    panel->initData();
    panel->addGiftSubviews();
    panel->setSelectNum(1);
    return panel;
}

KXPlayerGiftView::KXPlayerGiftView(const ui::Rect& frame) : ui::View(frame), strip_(std::make_shared<Strip>(this)) {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

KXPlayerGiftView::~KXPlayerGiftView() = default;

void KXPlayerGiftView::initData() {
    animateDataes_.clear();
    dataes_.clear();
}

// The bar is split into strip, count button and send button. For a width of 667 they cover 0 to
// 507, 507 to 587 and 587 to 667; the strip stretches with the bar while the two buttons keep
// their width and stay at the right edge.
void KXPlayerGiftView::addGiftSubviews() {
    const double W = bounds().width();
    const double H = bounds().height();
    // Each handler below is kept by a view the panel owns, so it captures the panel weakly to
    // avoid a cycle.
    std::weak_ptr<KXPlayerGiftView> weak = std::static_pointer_cast<KXPlayerGiftView>(shared_from_this());

    bg_ = ui::View::create(bounds());
    bg_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    bg_->setBackgroundColor(ui::Color::black());
    bg_->setAlpha(0.3);
    bg_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->bgClick();
    }));
    addSubview(bg_);

    container_ = ui::View::create({0, H - kBarHeight, W, kBarHeight});
    container_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    container_->setBackgroundColor(ui::Color::rgb(20, 20, 20, 0.85));  // the tool bar's backdrop
    addSubview(container_);

    ui::FlowLayout layout;
    layout.itemSize = KXPlayerGiftCell::getCellSize();
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    auto strip = ui::CollectionView::create({0, 0, W - 160, kBarHeight}, layout);
    strip->setAutoresizingMask(ui::FlexibleWidth);
    strip->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.3));
    strip->showsHorizontalScrollIndicator = false;
    strip->registerClass<KXPlayerGiftCell>(KXPlayerGiftCell::kReuseIdentifier);
    strip->setDataSource(strip_);
    strip->setCollectionDelegate(strip_);
    container_->addSubview(strip);
    // Held weakly here, while the container has it as a subview; users of collectionView_ lock it
    // and check for null.
    collectionView_ = strip;

    defBtn_ = KXPlayerGiftUserDefBtn::create({W - 160, 0, 80, kBarHeight});
    defBtn_->setAutoresizingMask(ui::FlexibleLeftMargin);
    defBtn_->setBackgroundColor(ui::Color::clear());
    defBtn_->setTitleColor(ui::Color::whiteColor());
    defBtn_->setImage(ui::Image::named("ic_fullscreen_unfold"));
    defBtn_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->defBtnClick();
    }));
    container_->addSubview(defBtn_);

    sendBtn_ = ui::Button::create(ui::Rect{W - 80, 0, 80, kBarHeight});
    sendBtn_->setAutoresizingMask(ui::FlexibleLeftMargin);
    sendBtn_->setTitle("赠送");
    sendBtn_->titleLabel()->setFont(ui::Font::boldSystem(14));
    sendBtn_->setTitleColor(ui::Color::whiteColor());
    sendBtn_->setBackgroundColor(KXGiftColors::accent());
    sendBtn_->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->sendBtnClick();
    });
    container_->addSubview(sendBtn_);

    setHidden(true);
}

void KXPlayerGiftView::setDataes(std::vector<KXGiftModelPtr> gifts) {
    dataes_ = std::move(gifts);
    // Null entries go first, because the matching below and the send code read the gifts without
    // checking each one.
    dataes_.erase(std::remove(dataes_.begin(), dataes_.end(), nullptr), dataes_.end());
    // The chosen gift stays chosen while it is listed.
    selectedIndex_ = -1;
    // Matches by object or by ID, so a refreshed list keeps the choice although its objects are
    // new. The loop runs to the end, so the last match wins: IDs 7, 9, 7 with 7 chosen give index
    // 2. The stored gift is then replaced by the listed one, so a send uses the new price. A gift
    // that is no longer listed is dropped, and selectedGift() falls back to the last one.
    if (selectedGift_) {
        for (size_t i = 0; i < dataes_.size(); ++i)
            if (dataes_[i] == selectedGift_ || dataes_[i]->ID == selectedGift_->ID) selectedIndex_ = static_cast<int>(i);
        if (selectedIndex_ < 0) selectedGift_.reset();
        else selectedGift_ = dataes_[static_cast<size_t>(selectedIndex_)];
    }
    // The data is in place before the reload, since Strip reads dataes_ directly; the selection is
    // set afterwards because its index belongs to the new list.
    auto strip = collectionView_.lock();
    if (!strip) return;
    strip->reloadData();
    if (selectedIndex_ >= 0) strip->selectItem({0, selectedIndex_}, false);
}

// Needs defBtn_, so it can be called only once the subviews exist. The value is not range checked
// here; sendBtnClick() refuses anything below 1.
void KXPlayerGiftView::setSelectNum(int64_t num) {
    if (num == selectNum_) return;
    selectNum_ = num;
    defBtn_->setTitle(std::to_string(num));
}

// The one place that sets a new choice from an index. An index outside the list changes nothing,
// so the gift and its index keep naming the same entry.
void KXPlayerGiftView::chooseGift(int index) {
    if (index < 0 || index >= static_cast<int>(dataes_.size())) return;
    selectedIndex_ = index;
    selectedGift_ = dataes_[static_cast<size_t>(index)];
}

// Deselects the old tile before chooseGift() replaces its index, then scrolls so that the chosen
// tile is in view. With an empty list nothing changes.
void KXPlayerGiftView::selectLastGift() {
    auto strip = collectionView_.lock();
    if (dataes_.empty() || !strip) return;
    const int last = static_cast<int>(dataes_.size()) - 1;
    if (selectedIndex_ >= 0 && selectedIndex_ != last) strip->deselectItem({0, selectedIndex_}, false);
    chooseGift(last);
    strip->selectItem({0, last}, false);
    strip->scrollToItem({0, last}, ui::ScrollPosition::Right, false);
}

// The fallback covers a list whose last tile has not been requested yet, when nothing has been
// chosen. The result is null when the list is empty.
KXGiftModelPtr KXPlayerGiftView::selectedGift() const {
    if (selectedGift_) return selectedGift_;
    return dataes_.empty() ? nullptr : dataes_.back();
}

// Uses the same fallback as selectedGift(): with no choice and five gifts the index is 4, and with
// no gifts it is -1 and the result null. It is also null when the strip has no cell for that item,
// so callers must check.
std::shared_ptr<KXPlayerGiftCell> KXPlayerGiftView::selectedCell() const {
    auto strip = collectionView_.lock();
    int index = selectedIndex_ >= 0 ? selectedIndex_ : static_cast<int>(dataes_.size()) - 1;
    if (!strip || index < 0) return nullptr;
    return std::dynamic_pointer_cast<KXPlayerGiftCell>(strip->cellForItem({0, index}));
}

// ---------------------------------------------------------------- showing

void KXPlayerGiftView::showWithAnimation(bool animated, std::function<void()> completion) {
    const double H = bounds().height();
    setHidden(false);
    container_->setHidden(false);
    // Puts the bar just below the bottom edge as a jump, even if the caller is inside an
    // animation. With H 375 and a bar of 80, its centre starts at 415 and slides to 335.
    ui::Animator::performWithoutAnimation(
        [&] { container_->setCenter({container_->center().x, H + container_->bounds().height() / 2}); });
    bg_->setUserInteractionEnabled(false);
    // Each show starts over with a count of 1 and the last gift, whatever was chosen before.
    setSelectNum(1);
    selectLastGift();
    auto bar = container_;
    auto bg = bg_;
    const double shownY = H - container_->bounds().height() / 2;
    // Captures the backdrop and not the panel, so the completion runs even if the panel is
    // released during the slide. The backdrop ignores taps until then.
    auto done = [bg, completion](bool) {
        bg->setUserInteractionEnabled(true);
        if (completion) completion();
    };
    if (animated) {
        ui::Animator::animate(0.2, [bar, shownY] { bar->setCenter({bar->center().x, shownY}); }, done);
    } else {
        bar->setCenter({bar->center().x, shownY});
        done(true);
    }
}

// Starts from the fully shown position, wherever the bar was, and moves it down by its own height.
// The panel is hidden only at the end, as hiding it earlier would cut the slide short. The
// completion runs even if the panel is gone.
void KXPlayerGiftView::hideWithAnimation(bool animated, std::function<void()> completion) {
    const double H = bounds().height();
    const double half = container_->bounds().height() / 2;
    ui::Animator::performWithoutAnimation([&] { container_->setCenter({container_->center().x, H - half}); });
    bg_->setUserInteractionEnabled(false);
    std::weak_ptr<KXPlayerGiftView> weak = std::static_pointer_cast<KXPlayerGiftView>(shared_from_this());
    auto bar = container_;
    auto finish = [weak, completion](bool) {
        if (auto self = weak.lock()) {
            self->setHidden(true);
            self->bg_->setUserInteractionEnabled(true);
        }
        if (completion) completion();
    };
    if (animated) {
        ui::Animator::animate(0.2, [bar, H, half] { bar->setCenter({bar->center().x, H + half}); }, finish);
    } else {
        bar->setCenter({bar->center().x, H + half});
        finish(true);
    }
}

// The delegate is told after the slide, and only on this path: a direct call of
// hideWithAnimation() does not send playerGiftBgClick.
void KXPlayerGiftView::bgClick() {
    std::weak_ptr<KXPlayerGiftView> weak = std::static_pointer_cast<KXPlayerGiftView>(shared_from_this());
    hideWithAnimation(true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->playerGiftBgClick(self.get());
    });
}

void KXPlayerGiftView::defBtnClick() {
    if (auto d = delegate_.lock()) d->playerGiftSelectNumBtnClick();
}

// ---------------------------------------------------------------- sending

void KXPlayerGiftView::sendGiftFailed(const std::string& message) { CommonFunc::showMessage(message, shared_from_this()); }

// The checks run in order and the first that fails shows its message and ends the send. sendGift()
// repeats none of them except the one for a missing gift, so user taps have to come through here.
void KXPlayerGiftView::sendBtnClick() {
    auto& hooks = KXGiftHooks::shared();
    if (!hooks.signedIn()) return sendGiftFailed("还未登录");
    if (dataes_.empty()) return sendGiftFailed("数据加载失败");
    // Counts come from the pickers (0..9999); anything below 1 is no count.
    if (selectNum_ <= 0) return sendGiftFailed("送礼数量不能为0");
    const KXGiftModelPtr gift = selectedGift();
    if (!gift) return sendGiftFailed("数据加载失败");
    const bool coinGift = gift->coinType == 1;
    // Stays 0 when the user, the wallet or the record of the currency is missing. A gift with a
    // price is then refused, while one priced 0 passes, as 0 is not less than 0. A coinType of 1
    // reads the coin count, any other value the gold count.
    int64_t balance = 0;
    if (auto user = hooks.currentUser(); user && user->rich) {
        if (coinGift && user->rich->coin) balance = user->rich->coin->count;
        if (!coinGift && user->rich->gold) balance = user->rich->gold->count;
    }
    // A price of 100 and a count of 233 cost 23300: a balance of 23299 is refused, 23300 is
    // enough. The overflow test comes first, so cost is compared only when the product fits.
    int64_t cost = 0;
    // A price too large to multiply is more than any balance.
    if (__builtin_mul_overflow(gift->price, selectNum_, &cost) || balance < cost)
        return sendGiftFailed(coinGift ? "柯维币不足" : "金币不足");
    sendGift();
}

void KXPlayerGiftView::sendGift() {
    const KXGiftModelPtr gift = selectedGift();
    if (!gift) return;
    const int64_t count = selectNum_;
    auto item = KXPlayerSendGiftItem::create();
    item->setGiftNum(count);
    // The picture is borrowed from the chosen tile; if the strip has no cell for it, the item
    // flies without one.
    if (auto cell = selectedCell()) item->giftIcon()->setImage(cell->giftIcon()->image());
    item->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    // The item forces its own side length on any frame, so the empty rectangle still gives a full
    // square. The centre is set afterwards, because setting the frame moves the item too.
    item->setFrame({});
    item->setCenter({bounds().width() / 2, bounds().height() / 2});
    addSubview(item);
    // Queued before the flight starts, so animationDidStop() finds it. The delegate is called
    // last, with the count and gift read at the top, so changes made meanwhile do not mix into
    // this send.
    animateDataes_.push_back(item);
    setAnimationWithLayer(item, sendBtn_->center());
    if (auto d = delegate_.lock()) d->playerGiftSendClick(count, gift);
}

ui::QuadraticPath KXPlayerGiftView::flightPath(ui::Point position, ui::Point start, double itemHeight) const {
    const double px = position.x, py = position.y;
    const auto sx = static_cast<int64_t>(start.x);
    const auto sy = static_cast<int64_t>(start.y);
    ui::QuadraticPath path;
    path.start = {static_cast<double>(sx), std::trunc(bounds().height() - itemHeight)};
    path.control = {px + (static_cast<double>(sx) - px) * 0.5, static_cast<double>(sy / 2) - py};
    path.end = {px, py};
    return path;
}

void KXPlayerGiftView::setAnimationWithLayer(const std::shared_ptr<KXPlayerSendGiftItem>& item, ui::Point startPoint) {
    auto position = std::make_shared<ui::KeyframeAnimation>();
    position->keyPath = "position";
    // The item already sits at its goal, so its own centre is the end of the path; it has to be
    // placed before this call.
    position->path = flightPath(item->center(), startPoint, item->bounds().height());

    auto transform = std::make_shared<ui::KeyframeAnimation>();
    transform->keyPath = "transform";
    // Shrinks from double to normal size while it flies. Both parts get the group's 0.6 s, so they
    // end together.
    transform->values = {ui::AffineTransform::scale(2, 2), ui::AffineTransform::identity()};
    transform->timing = ui::AnimationCurve::EaseOut;

    auto group = std::make_shared<ui::AnimationGroup>();
    group->animations = {position, transform};
    group->duration = 0.6;
    position->duration = transform->duration = 0.6;
    // Together with removedOnCompletion off, this holds the last frame of the flight after it
    // ends.
    group->fillForwards = true;
    group->removedOnCompletion = false;
    // Held weakly, so a flight still running does not keep the panel alive.
    group->delegate = std::weak_ptr<ui::AnimationDelegate>(std::static_pointer_cast<KXPlayerGiftView>(shared_from_this()));
    item->layer().addAnimation(group, kFlightKey);
}

void KXPlayerGiftView::animationDidStop(ui::LayerAnimation&, bool finished) {
    if (!finished || animateDataes_.empty()) return;
    // The oldest item shows its count, whichever flight ended.
    auto item = animateDataes_.front();
    // The local copy keeps the item valid after it leaves the queue. From here on its place in the
    // panel's view tree holds it, and the completion below takes it out once the count has been
    // shown.
    animateDataes_.erase(animateDataes_.begin());
    std::weak_ptr<KXPlayerSendGiftItem> weak = item;
    item->showNumWithAnimation(true, [weak] {
        if (auto i = weak.lock()) i->removeFromSuperview();
    });
}
