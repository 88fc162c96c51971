/*
 * Lays out the panel once and then keeps three things in step: the pack list, the chosen pack and
 * the grid. A tap on a tile sets selected_, the claim button passes that pack's needed time to
 * recieveBlk, and the success notification comes back through refreshUI to mark the pack received.
 * Packs are recognised across list updates by needTime, as each update may bring new objects.
 */
#include "gifts/KXPresentView.h"

#include "app/ui/CommonFunc.h"
#include "gifts/KXGiftColors.h"
#include "platform/base/NotificationCenter.h"

namespace {
const ui::Color kGreen = ui::Color::rgb(46, 206, 65);
const ui::Color kLineGrey = ui::Color::rgb(236, 236, 236);
constexpr double kGridHeight = 110;
constexpr double kRulesHeight = 200;
}  // namespace

// Setup runs here and not in the constructor because setupSubviews calls shared_from_this, which
// needs a shared_ptr to own the view already.
std::shared_ptr<KXPresentView> KXPresentView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXPresentView>(frame);
    view->setupSubviews();
    std::weak_ptr<KXPresentView> weak = view;
    // The block holds the view weakly, so the notification centre does not keep a closed panel
    // alive. view.get() registers the observer under the same pointer the destructor removes.
    base::NotificationCenter::defaultCenter().addObserver(kSucceedNotification, [weak](const base::Notification& n) {
        // A missing or non-text level becomes "", which refreshUI takes to mean the chosen pack.
        const bool hasLevel = n.userInfo.isObject() && n.userInfo["level"].isString();
        if (auto self = weak.lock()) self->refreshUI(hasLevel ? n.userInfo["level"].asString() : "");
    }, view.get());
    return view;
}

KXPresentView::KXPresentView(const ui::Rect& frame) : KXBaseFuncView(frame) {
    setAutoresizingMask(ui::FlexibleHeight);
}

KXPresentView::~KXPresentView() { base::NotificationCenter::defaultCenter().removeObserver(this); }

std::string KXPresentView::rulesText(const std::string& game) {
    return "1. 每日在霜河令房间观看一定时长可获得霜河令奖品，每天有4次获奖机会\n"
           "2. 领取奖品用户必须是柯维用户并对应" + game + "用户,一个柯维账号只能对应一个" + game +
           "账号，之后不能更换对应的" + game + "账号\n"
           "3. 礼包将在24小时后作废，请尽快进入" + game + "系统领取";
}

void KXPresentView::setupSubviews() {
    // The title and "关闭" are the side panel's own top bar.
    setTitle(std::string(kDefaultGame) + "专属礼包");
    const double w = contentView->bounds().width();
    // Shared by the grid's data source, its delegate and the button's action. The view owns both
    // controls, so a strong pointer in the button's block would form a cycle and the view would
    // never be freed.
    auto weak = std::weak_ptr<KXPresentView>(std::static_pointer_cast<KXPresentView>(shared_from_this()));

    auto line = ui::View::create({8, 0, w - 16, 1});
    line->setBackgroundColor(kLineGrey);
    contentView->addSubview(line);

    ui::FlowLayout layout;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    // For a width of 320 a tile is (320 - 16 - 40) / 4 = 66 wide; four tiles and three gaps of 5
    // take 279 of the grid's 310, so four packs fit without scrolling.
    layout.itemSize = {(w - 16 - 40) / 4, kGridHeight};
    layout.minimumInteritemSpacing = 5;
    layout.minimumLineSpacing = 5;
    mainCollectionView = ui::CollectionView::create({5, 13, w - 10, kGridHeight}, layout);
    mainCollectionView->setBackgroundColor(ui::Color::clear());
    mainCollectionView->registerClass<KXPresentCell>(KXPresentCell::kReuseIdentifier);
    mainCollectionView->setDataSource(weak);
    mainCollectionView->setCollectionDelegate(weak);
    contentView->addSubview(mainCollectionView);

    // From here down each position follows from the view above: the grid ends at 13 + 110 = 123,
    // so the button starts at 135 and the second line at 191.
    const double buttonY = mainCollectionView->frame().maxY() + 12;
    recieveBtn = ui::Button::create(ui::Rect{8, buttonY, w - 16, 44});
    recieveBtn->setTitle("领取礼包");
    recieveBtn->setTitleColor(ui::Color::whiteColor());
    recieveBtn->titleLabel()->setFont(ui::Font::system(16));
    recieveBtn->setBackgroundColor(kGreen);
    recieveBtn->layer().cornerRadius = 5;
    recieveBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->recievePresent();
    });
    contentView->addSubview(recieveBtn);

    auto line2 = ui::View::create({8, buttonY + 44 + 12, w - 16, 1});
    line2->setBackgroundColor(kLineGrey);
    contentView->addSubview(line2);
    auto heading = ui::Label::create({8, line2->frame().maxY() + 5, w - 16, 30});
    heading->setText("活动详情");
    heading->setFont(ui::Font::system(14));
    contentView->addSubview(heading);

    bottomContentLabel = ui::Label::create({8, heading->frame().maxY(), w - 16, kRulesHeight});
    bottomContentLabel->setFont(ui::Font::system(12));
    bottomContentLabel->setNumberOfLines(0);
    bottomContentLabel->verticalAlignment = ui::VerticalAlignment::Top;
    bottomContentLabel->setTextColor(ui::Color::gray());
    // Before a game is named the rules speak of binding a card-game account.
    bottomContentLabel->setText(
        "1. 每日在霜河令房间观看一定时长可获得霜河令奖品，每天有4次获奖机会\n"
        "2. 领取奖品用户必须是柯维用户并绑定霜河令用户,一个柯维账号只能绑定一个霜河令账号，绑定后不能更换对应的霜河令账号\n"
        "3. 礼包将在24小时后作废，请尽快进入霜河令系统领取");
    contentView->addSubview(bottomContentLabel);
}

void KXPresentView::setGameName(const std::string& name) {
    gameName_ = name;
    setTitle(name + "专属礼包");
    bottomContentLabel->setText(rulesText(name));
}

// Looks up the old choice in the new list before replacing it. If several packs share the needed
// time, the last one is kept; if none has it, the choice is dropped.
void KXPresentView::updateSubviewsWithModels(std::vector<KXPresentInfoPtr> list) {
    KXPresentInfoPtr keep;
    if (selected_) {
        for (const auto& pack : list)
            if (pack && pack->needTime == selected_->needTime) keep = pack;
    }
    dataArr = std::move(list);
    selected_ = keep;
    // The reload comes before selectItem, so that the index, which is counted in the new dataArr,
    // meets a grid that already shows the new list.
    mainCollectionView->reloadData();
    if (!selected_) return;
    for (size_t i = 0; i < dataArr.size(); ++i)
        if (dataArr[i] == selected_) mainCollectionView->selectItem({0, static_cast<int>(i)}, false);
}

// With level "1800" the first pack whose needTime is "1800" is marked; with "" it is the chosen
// one, and without a choice nothing matches because null packs are skipped. The status is set on
// the shared pack object, so other holders of it see the change too.
void KXPresentView::refreshUI(const std::string& level) {
    for (const auto& pack : dataArr) {
        if (!pack || !(level.empty() ? pack == selected_ : pack->needTime == level)) continue;
        pack->status = "2";
        mainCollectionView->reloadData();
        return;
    }
}

// Only checks and hands over: no request is sent here and the status stays as it is until
// refreshUI runs.
void KXPresentView::recievePresent() {
    if (!selected_) {
        CommonFunc::showAlert(kChooseText);
        return;
    }
    if (selected_->status == "2") {
        CommonFunc::showAlert(kReceivedText);
        return;
    }
    if (recieveBlk) recieveBlk(selected_->needTime);
}

// Before a list arrives the grid shows kEmptyTiles placeholders, so rows 0 to 3 can exist while
// dataArr is empty. cellForItem and didSelectItem therefore test the row against dataArr before
// indexing.
int KXPresentView::numberOfItems(ui::CollectionView&, int) {
    return dataArr.empty() ? kEmptyTiles : static_cast<int>(dataArr.size());
}

std::shared_ptr<ui::CollectionViewCell> KXPresentView::cellForItem(ui::CollectionView& grid, const ui::IndexPath& ip) {
    auto cell = grid.dequeueReusableCell(KXPresentCell::kReuseIdentifier, ip);
    if (auto tile = std::dynamic_pointer_cast<KXPresentCell>(cell)) {
        const bool inList = ip.row >= 0 && static_cast<size_t>(ip.row) < dataArr.size();
        tile->setModel(inList ? dataArr[ip.row] : nullptr);
    }
    return cell;
}

void KXPresentView::didSelectItem(ui::CollectionView&, const ui::IndexPath& ip) {
    // An empty tile (no list yet) chooses nothing.
    const bool inList = ip.row >= 0 && static_cast<size_t>(ip.row) < dataArr.size();
    selected_ = inList ? dataArr[ip.row] : nullptr;
}
