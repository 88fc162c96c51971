/*
 * Builds the room's gift panel and runs its flow: choose a gift in the grid, choose a count from
 * the pop-up list, send. Grid and CountList feed the two lists from the panel's vectors and pass
 * taps back to selectGiftAt and chooseCountAt. Button taps go through btnClicked, which picks the
 * action by tag. sendGift starts the flying picture and hands gift and count to the delegate. The
 * chosen gift is kept as index and pointer together, while the chosen count exists only as the
 * text of countLabel_.
 */
#include "gifts/KXNewGiftView.h"

#include <algorithm>

#include "app/ui/CommonFunc.h"
#include "gifts/KXComboView.h"
#include "gifts/KXGiftColors.h"
#include "gifts/KXGiftCountCell.h"
#include "gifts/KXNewGiftCell.h"
#include "platform/base/Dispatch.h"
#include "platform/base/ModelMap.h"
#include "platform/ui/Animation.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {
// Header, grid and bar are stacked without gaps in the sliding part: 44 + 180 + 60 = 284 pt.
constexpr double kHeaderHeight = 44;
constexpr double kGridHeight = 180;
constexpr double kBarHeight = 60;
constexpr double kListWidth = 100;
constexpr double kListRowHeight = 44;

double longSide() { return ui::Screen::main().longSide(); }
}  // namespace

// The gift grid's data source and delegate.
class KXNewGiftView::Grid : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    // The panel owns this object through grid_, so a raw pointer back avoids an ownership cycle.
    // The pointer is valid only while the panel lives.
    explicit Grid(KXNewGiftView* panel) : panel_(panel) {}
    int numberOfItems(ui::CollectionView&, int) override { return static_cast<int>(panel_->dataArr_.size()); }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& grid, const ui::IndexPath& ip) override {
        auto cell = grid.dequeueReusableCell(KXNewGiftCell::kReuseIdentifier, ip);
        if (auto tile = std::dynamic_pointer_cast<KXNewGiftCell>(cell)) {
            // A row outside the data leaves the tile without a new gift instead of reading past
            // the vector.
            if (ip.row >= 0 && ip.row < static_cast<int>(panel_->dataArr_.size())) tile->setModel(panel_->dataArr_[ip.row]);
        }
        return cell;
    }
    void didSelectItem(ui::CollectionView&, const ui::IndexPath& ip) override { panel_->selectGiftAt(ip.row); }

private:
    KXNewGiftView* panel_;
};

// The count list's data source and delegate: seven fresh rows, never reused.
class KXNewGiftView::CountList : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Same ownership as in Grid: the panel holds this object, which points back without owning.
    explicit CountList(KXNewGiftView* panel) : panel_(panel) {}
    int numberOfRows(ui::TableView&, int) override { return static_cast<int>(panel_->giftCountArr_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override {
        auto cell = std::make_shared<KXGiftCountCell>();
        // The check uses one array but guards reads from two, so captions and counts must keep the
        // same length.
        if (ip.row >= 0 && ip.row < static_cast<int>(panel_->giftCountArr_.size())) {
            cell->leftLabel()->setText(panel_->giftCountsArr_[ip.row]);
            cell->rightLabel()->setText(panel_->giftCountArr_[ip.row]);
        }
        return cell;
    }
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override { panel_->chooseCountAt(ip.row); }

private:
    KXNewGiftView* panel_;
};

// build needs shared_from_this for its handlers and therefore runs after construction, once a
// shared_ptr owns the panel.
std::shared_ptr<KXNewGiftView> KXNewGiftView::create(const ui::Rect& frame) {
    auto panel = std::make_shared<KXNewGiftView>(frame);
    panel->build();
    return panel;
}

// The two text arrays belong together by position: row 1 is "我爱你" with "520". An entry added to
// one needs its partner in the other. Grid and CountList only store the pointer to the unfinished
// panel here and do not use it yet.
KXNewGiftView::KXNewGiftView(const ui::Rect& frame)
    : ui::View(frame),
      giftCountArr_{"一生一世", "我爱你", "哈哈哈", "溜溜", "爱我", "十全十美", "只有你"},
      giftCountsArr_{"1314", "520", "233", "66", "25", "10", "1"},
      grid_(std::make_shared<Grid>(this)),
      countList_(std::make_shared<CountList>(this)) {
    setAutoresizingMask(ui::FlexibleHeight);
}

KXNewGiftView::~KXNewGiftView() = default;

// Resting place of the sliding part, flush with the bottom edge. It is worked out from the current
// bounds on each call, so it stays right after a resize.
ui::Rect KXNewGiftView::funcHomeFrame() const {
    ui::Rect b = bounds();
    return {0, b.height() - kFuncHeight, b.width(), kFuncHeight};
}

// The order of adding is the stacking order: dimming button, sliding part, clear list cover, count
// list. The superviews own the views and the members are weak. Handlers take weakSelf, because a
// strong pointer would tie the panel to its own buttons.
void KXNewGiftView::build() {
    const ui::Rect b = bounds();
    const double W = b.width();
    std::weak_ptr<KXNewGiftView> weakSelf = std::static_pointer_cast<KXNewGiftView>(shared_from_this());
    auto onClick = [weakSelf](ui::Control& sender, unsigned) {
        if (auto self = weakSelf.lock()) self->btnClicked(sender);
    };

    auto container = ui::View::create({0, 0, W, b.height()});
    container->setBackgroundColor(ui::Color::clear());
    container->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(container);
    containerView_ = container;

    // Fills the whole panel beneath the sliding part, so it gets the taps that land outside of it.
    auto mask = ui::Button::create(ui::Rect{0, 0, W, b.height()});
    mask->setBackgroundColor(ui::Color::black());
    mask->setAlpha(0.2);
    mask->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    mask->addTarget(ui::TouchUpInside, [weakSelf] {
        if (auto self = weakSelf.lock()) self->clickMaskView();
    });
    container->addSubview(mask);
    maskBtn_ = mask;

    auto func = ui::View::create(funcHomeFrame());
    func->setBackgroundColor(ui::Color::clear());
    // The flexible top margin keeps the part on the bottom edge when the panel's height changes.
    func->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    container->addSubview(func);
    funcView_ = func;

    // Header: title and the (hidden) recharge button.
    auto header = ui::View::create({0, 0, W, kHeaderHeight});
    header->setBackgroundColor(ui::Color::whiteColor());
    header->setAutoresizingMask(ui::FlexibleWidth);
    func->addSubview(header);
    auto title = ui::Label::create({10, 0, 70, kHeaderHeight});
    title->setText("赠送礼物");
    title->setBackgroundColor(ui::Color::clear());
    header->addSubview(title);
    auto recharge = ui::Button::create(ui::Rect{W - 85, 0, 85, kHeaderHeight});
    recharge->setTag(kRechargeTag);
    recharge->setTitle("充值金币");
    recharge->setTitleColor(KXGiftColors::accent());
    recharge->titleLabel()->setFont(ui::Font::system(14));
    recharge->setBackgroundColor(ui::Color::clear());
    recharge->setAutoresizingMask(ui::FlexibleLeftMargin);
    // Starts hidden, yet its tag and handler are set, so unhiding it is enough to make it work.
    recharge->setHidden(true);
    recharge->addTarget(ui::TouchUpInside, onClick);
    header->addSubview(recharge);
    rechargeButton_ = recharge;

    // The grid: 75-pt tiles, four a row in the 0.34 × L column.
    ui::FlowLayout layout;
    layout.itemSize = {75, 75};
    layout.sectionInset = {10, 10, 10, 10};
    // The space left beside four 75-pt tiles is shared among three gaps: L = 1100 gives (374 −
    // 350) / 3 = 8. For L = 1000 the sum is −10, and the lower limit makes it 0.
    layout.minimumInteritemSpacing = std::max(0.0, (0.34 * longSide() - 50 - 300) / 3);
    layout.scrollDirection = ui::ScrollDirection::Vertical;
    auto grid = ui::CollectionView::create({0, kHeaderHeight, W, kGridHeight}, layout);
    grid->setBackgroundColor(KXGiftColors::pageBackground());
    grid->setAutoresizingMask(ui::FlexibleWidth);
    grid->registerClass<KXNewGiftCell>(KXNewGiftCell::kReuseIdentifier);
    grid->setDataSource(grid_);
    grid->setCollectionDelegate(grid_);
    func->addSubview(grid);
    collectionView_ = grid;

    // Bottom bar: caption, count chooser, send button.
    auto bar = ui::View::create({0, kHeaderHeight + kGridHeight, W, kBarHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    bar->setAutoresizingMask(ui::FlexibleWidth);
    func->addSubview(bar);
    auto caption = ui::Label::create({10, 0, 70, kBarHeight});
    caption->setText("选择数量");
    caption->setBackgroundColor(ui::Color::clear());
    bar->addSubview(caption);

    // With a bar of 60 the chooser is 30 high and starts at y = 15.
    const double chooserHeight = kBarHeight / 2;
    auto chooser = ui::Control::create({90, (kBarHeight - chooserHeight) / 2, 85, chooserHeight});
    chooser->setTag(kChooseCountTag);
    chooser->setBackgroundColor(ui::Color::clear());
    chooser->addTarget(ui::TouchUpInside, onClick);
    bar->addSubview(chooser);
    chooseCountBtn_ = chooser;
    // 85 − 5 − 30 = 50, so the arrow spans 50 to 80 and the count label gets 10 to 50.
    const double arrowX = 85 - 5 - chooserHeight;
    auto arrow = ui::ImageView::create({arrowX, 0, chooserHeight, chooserHeight});
    arrow->setImage(ui::Image::named("ic_unfold"));
    arrow->setContentMode(ui::ContentMode::Center);
    arrow->setBackgroundColor(ui::Color::clear());
    // Arrow and label lie over the chooser; with touches off, a tap on either of them reaches the
    // control beneath.
    arrow->setUserInteractionEnabled(false);
    chooser->addSubview(arrow);
    arrIcon_ = arrow;
    auto count = ui::Label::create({10, 0, arrowX - 10, chooserHeight});
    // This text is the stored count, not just its display; currentCount reads it back, so it has
    // to stay a plain number.
    count->setText("1");
    count->setFont(ui::Font::boldSystem(14));
    count->setTextAlignment(ui::TextAlignment::Center);
    count->setUserInteractionEnabled(false);
    chooser->addSubview(count);
    countLabel_ = count;

    auto send = ui::Button::create(ui::Rect{W - 95, 0, 95, kBarHeight});
    send->setTag(kSendTag);
    send->setTitle("赠送");
    send->setTitleColor(ui::Color::whiteColor());
    send->setBackgroundColor(KXGiftColors::accent());
    send->setAutoresizingMask(ui::FlexibleLeftMargin);
    send->addTarget(ui::TouchUpInside, onClick);
    bar->addSubview(send);
    sendButton_ = send;

    // The clear cover while the count list is open: its touches reach touchesBegan.
    auto listMask = ui::View::create({0, 0, W, b.height()});
    listMask->setBackgroundColor(ui::Color::clear());
    listMask->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    listMask->setHidden(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->setCancelsTouchesInView(false);
    tap->addTarget([weakSelf](ui::GestureRecognizer&) {
        if (auto self = weakSelf.lock()) self->hideList();
    });
    listMask->addGestureRecognizer(tap);
    container->addSubview(listMask);
    listMask_ = listMask;

    // The count list, centred on the chooser, its bottom on the bar's bottom.
    const double listHeight = kListRowHeight * static_cast<double>(giftCountArr_.size());
    // The chooser's x is in bar coordinates, but bar and sliding part both start at x = 0, so it
    // holds in the container too: 90 + 42.5 = 132.5 puts the list at x = 82.5.
    const double chooserCentreX = chooser->frame().midX();
    auto list = ui::TableView::create({chooserCentreX - kListWidth / 2, b.height() - listHeight, kListWidth, listHeight});
    list->setAutoresizingMask(ui::FlexibleTopMargin);
    list->rowHeight = kListRowHeight;
    list->separatorStyle = ui::SeparatorStyle::None;
    list->setScrollEnabled(false);
    list->layer().shadowOffset = {1, 1};
    list->layer().shadowRadius = 3;
    list->layer().shadowOpacity = 0.3;
    // A ready path spares deriving the shadow from the content. It is fixed to the present bounds
    // and has to be set again if the list changes size.
    list->layer().shadowPath = ui::ShadowPath{list->bounds(), 0};
    list->layer().shouldRasterize = true;
    // The cached bitmap is drawn at screen scale; at scale 1 it would look blurred on dense
    // screens.
    list->layer().rasterizationScale = ui::Screen::main().scale();
    // The shadow falls outside the bounds, and clipping would cut it off.
    list->setClipsToBounds(false);
    list->setDataSource(countList_);
    list->setTableDelegate(countList_);
    // List and cover both start hidden. changeCountListState flips each on its own, so they must
    // begin in the same state.
    list->setHidden(true);
    container->addSubview(list);
    giftCountListView_ = list;
}

// Replaces the gifts and carries the choice over. If the chosen id stood at index 2 and now stands
// at 0, the index becomes 0 and the pointer moves to the new object, so a changed price is used.
// If the id is gone, nothing is chosen any more.
void KXNewGiftView::setDataArr(std::vector<KXGiftModelPtr> gifts) {
    dataArr_ = std::move(gifts);
    // Nulls go first, because the search below and the send read the gifts without testing them.
    dataArr_.erase(std::remove(dataArr_.begin(), dataArr_.end(), nullptr), dataArr_.end());
    // Follow the chosen gift into the new list by its id.
    int index = -1;
    if (selectedGift_) {
        for (size_t i = 0; i < dataArr_.size(); ++i) {
            // The first match wins when several gifts share the id.
            if (dataArr_[i] == selectedGift_ || dataArr_[i]->ID == selectedGift_->ID) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    selectedIndex_ = index;
    selectedGift_ = index >= 0 ? dataArr_[index] : nullptr;
    auto grid = collectionView_.lock();
    if (!grid) return;
    grid->reloadData();
    // The tile is selected only after the reload, when the grid knows the new rows; index and
    // pointer are already set by then.
    if (index >= 0) grid->selectItem({0, index}, false);
}

// Records a tap from the grid. Index and gift are set together, since lastCell uses the one and
// sendGift the other.
void KXNewGiftView::selectGiftAt(int index) {
    if (index < 0 || index >= static_cast<int>(dataArr_.size())) return;
    auto grid = collectionView_.lock();
    // Clears the previous tile only when another one was tapped; the same tile tapped again stays
    // chosen.
    if (grid && selectedIndex_ >= 0 && selectedIndex_ != index) grid->deselectItem({0, selectedIndex_}, false);
    selectedIndex_ = index;
    selectedGift_ = dataArr_[index];
}

// Null when nothing is chosen or the grid has no tile for that index at the moment; callers need a
// fallback.
std::shared_ptr<KXNewGiftCell> KXNewGiftView::lastCell() const {
    auto grid = collectionView_.lock();
    if (!grid || selectedIndex_ < 0) return nullptr;
    return std::dynamic_pointer_cast<KXNewGiftCell>(grid->cellForItem({0, selectedIndex_}));
}

// Called for a tap in the open list, so the toggle at the end closes it. An unknown row keeps the
// old count but closes the list as well.
void KXNewGiftView::chooseCountAt(int row) {
    if (row >= 0 && row < static_cast<int>(giftCountsArr_.size()))
        if (auto label = countLabel_.lock()) label->setText(giftCountsArr_[row]);
    changeCountListState();
}

// Reads the count back from the label; a missing label or a text that is no number gives 0.
int64_t KXNewGiftView::currentCount() const {
    auto label = countLabel_.lock();
    int64_t n = 0;
    if (!label || !base::jsonToInt64(Json::Value(label->text()), n)) return 0;
    return n;
}

// Flips list and cover separately instead of setting a common state, so code that hides one of
// them must hide the other too.
void KXNewGiftView::changeCountListState() {
    if (auto list = giftCountListView_.lock()) list->setHidden(!list->isHidden());
    if (auto mask = listMask_.lock()) mask->setHidden(!mask->isHidden());
}

void KXNewGiftView::touchesBegan(const std::vector<ui::Touch*>& touches) {
    ui::View::touchesBegan(touches);
    auto list = giftCountListView_.lock();
    // The toggle runs only while the list is open, so a touch here can close it but never open it.
    if (list && !list->isHidden()) changeCountListState();
}

// One handler for all three controls; a view with another tag is ignored.
void KXNewGiftView::btnClicked(const ui::View& sender) {
    switch (sender.tag()) {
        case kChooseCountTag: changeCountListState(); break;
        case kSendTag: sendGift(&sender); break;
        case kRechargeTag:
            if (auto d = delegate_.lock()) d->naviToRecharge(*this);
            break;
        default: break;
    }
}

// Checks the choice, starts the animation, then calls the delegate. A null sender is allowed and
// only skips the tag test. The picture flies before any answer is known; a refusal is shown
// separately through sendGiftFailed.
void KXNewGiftView::sendGift(const ui::View* sender) {
    auto self = shared_from_this();
    if (!selectedGift_) {
        CommonFunc::showMessage("请选择礼物", self);
        return;
    }
    if (sender && sender->tag() == kRetypeCountTag) {
        CommonFunc::showMessage("请重新输入礼物个数", self);
        return;
    }
    const int64_t n = currentCount();
    // An own reference keeps the gift valid even if the delegate replaces the list during the
    // call.
    const KXGiftModelPtr gift = selectedGift_;
    sendGiftNewAnimationEffert(n);
    if (auto d = delegate_.lock()) d->newGiftViewSendGiftWithModel(gift, n);
    // Writes the number back as it was parsed, so label and sent count agree.
    if (auto label = countLabel_.lock()) label->setText(std::to_string(n));
}

// type follows the gift's coin type: 1 names the service coin, anything else gold.
void KXNewGiftView::sendGiftFailed(int64_t type) {
    if (auto container = containerView_.lock()) CommonFunc::showMessage(type == 1 ? "柯维币不足" : "金币不足", container);
}

// Lets a round copy of the gift picture fly from its tile to a point in the upper part of the
// panel, with a count view above it. All points are in container coordinates.
void KXNewGiftView::sendGiftNewAnimationEffert(int64_t num) {
    auto container = containerView_.lock();
    auto func = funcView_.lock();
    auto mask = maskBtn_.lock();
    if (!container || !func || !mask) return;
    // With L = 1000 and a mask centre at y = 200 the target is (170, 140); the count view is then
    // centred 45 higher, at (170, 95).
    const ui::Point target{0.34 * longSide() * 0.5, 0.7 * mask->center().y};

    auto image = ui::ImageView::create({0, 0, 50, 50});
    image->layer().cornerRadius = 25;
    image->setClipsToBounds(true);
    image->setBackgroundColor(ui::Color::whiteColor());
    // The start depends on the tile. A visible one gives the middle of its icon, converted from
    // the icon's own bounds. Otherwise the grid's centre is used, which is in superview
    // coordinates and so is converted from there.
    ui::Point start;
    if (auto cell = lastCell(); cell && cell->giftIcon()) {
        // Before the download has finished there is no picture, and a plain white disc flies
        // instead.
        image->setImage(cell->giftImg());
        auto icon = cell->giftIcon();
        start = icon->convertPointTo(ui::Point{icon->bounds().width() / 2, icon->bounds().height() / 2}, container.get());
    } else if (auto grid = collectionView_.lock()) {
        // The chosen tile is scrolled out of sight: fly from the middle of the grid.
        start = grid->superviewRaw()->convertPointTo(grid->center(), container.get());
    }
    image->setCenter(start);
    container->insertSubviewAbove(image, func);
    container->bringSubviewToFront(image);

    auto combo = KXComboView::create({0, 0, 200, 44});
    combo->setCenter({target.x, target.y - 45});
    combo->setGiftCount(num);
    // Goes in directly above the sliding part and so stays below the picture, which was brought to
    // the front before.
    container->insertSubviewAbove(combo, func);
    giftNewFlyAnimation(image, combo, target);
}

// Plays the stages in a chain: 0.3 s flight, 0.5 s rest, 0.4 s fade, then both views are removed,
// about 1.2 s in all. During the flight the picture grows for 0.1 s and shrinks for 0.2 s, so both
// end together.
void KXNewGiftView::giftNewFlyAnimation(const std::shared_ptr<ui::ImageView>& gift,
                                        const std::shared_ptr<ui::View>& giftCountView, ui::Point target) {
    // The layers hold the animations and those hold their completions, so strong pointers would
    // keep the views alive through themselves.
    std::weak_ptr<ui::View> weakGift = gift;
    std::weak_ptr<ui::View> weakCount = giftCountView;

    // The start point is read before setCenter moves the view. The animation changes only what is
    // drawn; without the new centre the picture would jump back at the end.
    auto fly = ui::BasicAnimation::make("position", gift->center(), target, 0.3);
    gift->setCenter(target);
    fly->completion = [weakGift, weakCount](bool) {
        base::dispatchAfter(0.5, [weakGift, weakCount] {
            auto g = weakGift.lock();
            auto c = weakCount.lock();
            if (!g || !c) return;
            // The count view rises by 40 while it fades, for example from y = 95 to 55. Centre and
            // alpha are set to their end values at once for the same reason as in the flight.
            ui::Point from = c->center();
            ui::Point to{from.x, from.y - 40};
            c->layer().addAnimation(ui::BasicAnimation::make("position", from, to, 0.4), "countUp");
            c->setCenter(to);
            c->layer().addAnimation(ui::BasicAnimation::make("opacity", 1.0, 0.0, 0.4), "countDecay");
            c->setAlpha(0);
            // The picture's fade lasts as long as the count view's, so this one completion can
            // remove both.
            auto decay = ui::BasicAnimation::make("opacity", 1.0, 0.0, 0.4);
            decay->completion = [weakGift, weakCount](bool) {
                if (auto g2 = weakGift.lock()) g2->removeFromSuperview();
                if (auto c2 = weakCount.lock()) c2->removeFromSuperview();
            };
            g->layer().addAnimation(decay, "giftDecay");
            g->setAlpha(0);
        });
    };
    gift->layer().addAnimation(fly, "flyAnimation");

    // Uses its own key, so the scaling runs beside the flight instead of replacing it.
    auto grow = ui::BasicAnimation::make("transform.scale", 1.0, 1.4, 0.1);
    grow->completion = [weakGift](bool) {
        if (auto g = weakGift.lock())
            g->layer().addAnimation(ui::BasicAnimation::make("transform.scale", 1.4, 1.0, 0.2), "scareAnimation1");
    };
    gift->layer().addAnimation(grow, "scareAnimation");
}

// Slides the panel's lower part in and then fades the dimming to 0.2. It does not touch the
// panel's hidden flag, which hideWithAnimation sets, so the caller has to clear it.
void KXNewGiftView::showViewWithAnimation() {
    auto func = funcView_.lock();
    if (!func) return;
    ui::Rect home = funcHomeFrame();
    // Moved down by its own height, the part starts just below the bottom edge. This step must not
    // be animated, or the part would be seen leaving first.
    ui::Animator::performWithoutAnimation([&] { func->setFrame(home.offsetBy(0, home.height())); });
    std::weak_ptr<KXNewGiftView> weakSelf = std::static_pointer_cast<KXNewGiftView>(shared_from_this());
    ui::Animator::animate(
        0.3, [func, home] { func->setFrame(home); },
        [weakSelf](bool) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto mask = self->maskBtn_.lock()) ui::Animator::animate(0.2, [mask] { mask->setAlpha(0.2); });
        });
}

// Slides the part out and tidies up only in the completion, so the panel stays visible until the
// movement ends.
void KXNewGiftView::hideWithAnimation() {
    auto func = funcView_.lock();
    if (!func) return;
    ui::Rect home = funcHomeFrame();
    std::weak_ptr<KXNewGiftView> weakSelf = std::static_pointer_cast<KXNewGiftView>(shared_from_this());
    ui::Animator::animate(
        0.3, [func, home] { func->setFrame(home.offsetBy(0, home.height())); },
        [weakSelf, home](bool) {
            auto self = weakSelf.lock();
            if (!self) return;
            // Leaves the dimming at 0, from where the next show fades it in again.
            if (auto mask = self->maskBtn_.lock()) ui::Animator::animate(0.2, [mask] { mask->setAlpha(0); });
            // Back to the resting place without animation, so a resize while hidden starts from
            // the proper frame.
            if (auto f = self->funcView_.lock()) ui::Animator::performWithoutAnimation([&] { f->setFrame(home); });
            self->setHidden(true);
            // The list and its cover close together, so the next show starts closed.
            if (auto list = self->giftCountListView_.lock()) list->setHidden(true);
            if (auto cover = self->listMask_.lock()) cover->setHidden(true);
        });
}

bool KXNewGiftView::shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string&) {
    // Judges by the position of the edit: typing after "1234" has location 4, so the text becomes
    // "9999" and the typed character is refused. Positions 0 to 3 pass.
    if (range.location >= 4) {
        field.setText("9999");
        return false;
    }
    return true;
}
