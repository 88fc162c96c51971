/*
 * Carries a purchase from the chosen tile to the success page, with IAPTool doing the store and
 * receipt work. A sign-in builds the views once and refreshes the balance. rechargeClick finds the
 * store product of the selected tile and asks for an order id; buyProduct then starts the payment
 * and turns its events into overlays and alerts. The steps are linked by callbacks that hold the
 * page weakly, so a page closed halfway is not kept alive by them. rechargeData feeds both the
 * grid and the click, so an item index means the same entry in both.
 */
#include "gifts/KXRechargeController.h"

#include "account/KXUserRich.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "gifts/IAPTool.h"
#include "gifts/KXGiftHooks.h"
#include "gifts/KXRechargeCell.h"
#include "gifts/KXRechargeOKController.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PopupController.h"

namespace {
const ui::Color kGreen = ui::Color::rgb(0, 206, 25);
const ui::Color kGrey = ui::Color::gray();
constexpr double kRowHeight = 44;
}  // namespace

KXRechargeController::~KXRechargeController() {
    // The id is still 0 when viewDidLoad has not run, and then there is nothing to remove.
    if (signInObserver_) base::NotificationCenter::defaultCenter().removeObserver(signInObserver_);
}

// Needs a page owned by a shared_ptr, as create() makes it; shared_from_this cannot be used in the
// constructor or destructor. Callbacks capture the result and lock it when they run.
std::weak_ptr<KXRechargeController> KXRechargeController::weakSelf() {
    return std::static_pointer_cast<KXRechargeController>(shared_from_this());
}

void KXRechargeController::viewDidLoad() {
    contentSizeInPopup = {kSide, kSide};
    setTitle("充值");
    view()->setBackgroundColor(ui::Color::rgb(234, 239, 245));
    // A user who signed in before the page opened causes no further notification, so that case is
    // handled here directly; the observer below covers later sign-ins.
    if (KXGiftHooks::shared().signedIn()) userDidSignIn();
    auto weak = weakSelf();
    signInObserver_ = base::NotificationCenter::defaultCenter().addObserver(KX_NOTIFICATION_USER_SIGN_IN,
                                                                             [weak](const base::Notification&) {
                                                                                 if (auto self = weak.lock()) self->userDidSignIn();
                                                                             });
}

void KXRechargeController::viewWillAppear(bool) { updateUserRich(); }

// Runs for a user already signed in at load and again on each sign-in notification. A repeat finds
// the views already built, so it comes down to a balance refresh and another submission of the
// stored receipts.
void KXRechargeController::userDidSignIn() {
    auto weak = weakSelf();
    base::dispatchMain([weak] {
        if (auto self = weak.lock()) {
            self->addAllSubViews();
            self->updateUserRich();
        }
    });
    // Before the build above: the stored receipts go out first.
    IAPTool::sharedIAPTool().subimtFailedReceipt();
}

ui::AttributedString KXRechargeController::goldText(const std::string& count) {
    ui::AttributedString text("", ui::Font::system(16), kGrey);
    text.append(count, ui::Font::system(16), kGreen);
    text.append("金币", ui::Font::system(16), kGrey);
    return text;
}

void KXRechargeController::addAllSubViews() {
    // The button doubles as the mark that the page is built. Without this test a second sign-in
    // would stack a second set of views over the first.
    if (acountDetailBtn) return;
    const double top = ui::Device::current().systemVersionAtLeast("7.0") ? 20 : 0;

    // 80 rather than 70 points: the caption's colon would cut it short, and 100 is free.
    auto caption = ui::Label::create({20, top, 80, kRowHeight});
    caption->setText("当前金币:");
    caption->setTextColor(kGrey);
    caption->setFont(ui::Font::system(16));
    view()->addSubview(caption);

    goldLabel = ui::Label::create({100, top, 350, kRowHeight});
    goldLabel->setNumberOfLines(0);
    goldLabel->setPreferredMaxLayoutWidth(kSide);
    auto user = KXGiftHooks::shared().currentUser();
    // The dash stands while there is no user. A user whose balance is not loaded yet shows 0 until
    // updateUserRich brings the count.
    std::string count = "-";
    if (user) {
        long gold = user->rich && user->rich->gold ? long(user->rich->gold->count) : 0;
        count = " " + std::to_string(gold) + " ";
    }
    goldLabel->setAttributedText(goldText(count));
    view()->addSubview(goldLabel);

    acountDetailBtn = ui::Button::create(ui::Rect{350, top, 100, kRowHeight});
    acountDetailBtn->setTitle("账户明细");
    acountDetailBtn->setTitleColor(ui::Color::rgb(0, 192, 246));
    acountDetailBtn->titleLabel()->setFont(ui::Font::system(16));
    auto weak = weakSelf();
    acountDetailBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->showAcountDetail();
    });
    view()->addSubview(acountDetailBtn);

    // The white panel takes the rest of the square page: with top 20 it starts at 64 and is 386
    // high. The views added to it below use its own coordinates.
    const double panelTop = top + kRowHeight;
    auto panel = ui::View::create({0, panelTop, kSide, kSide - panelTop});
    panel->setBackgroundColor(ui::Color::whiteColor());
    view()->addSubview(panel);

    auto hint = ui::Label::create({20, 0, 430, 36});
    hint->setText("请选择充值金额(充值就送等量柯维币!)");
    hint->setFont(ui::Font::system(12));
    hint->setTextColor(ui::Color::rgb(155, 155, 155));
    panel->addSubview(hint);
    auto line = ui::ImageView::create({10, 36, 430, 1});
    line->setImage(ui::Image::named("line"));
    panel->addSubview(line);

    // Has to run before the grid gets its data source, because numberOfItems and cellForItem read
    // rechargeData.
    setupRechargeData();
    ui::FlowLayout layout;
    // Two tiles and their gap take 195 + 10 + 195 = 400 of the 410 points, so a row holds two. Six
    // products make three rows, 3 * 50 + 2 * 10 = 170 high, which fits the 200 without scrolling.
    layout.itemSize = {195, 50};
    layout.minimumLineSpacing = 10;
    layout.minimumInteritemSpacing = 10;
    collectionView = ui::CollectionView::create({20, 60, 410, 200}, layout);
    collectionView->setBackgroundColor(ui::Color::whiteColor());
    collectionView->registerClass<KXRechargeCell>(KXRechargeCell::kReuseIdentifier);
    // The lock gives a shared pointer to this page, which is then cast to each of the two
    // interfaces it implements.
    collectionView->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(weak.lock()));
    collectionView->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(weak.lock()));
    panel->addSubview(collectionView);

    rechargeBtn = ui::Button::create(ui::Rect{10, collectionView->frame().maxY(), 430, 44});
    rechargeBtn->setTitle("充值");
    rechargeBtn->setTitleColor(ui::Color::whiteColor());
    rechargeBtn->setBackgroundColor(kGreen);
    rechargeBtn->layer().cornerRadius = 5;
    rechargeBtn->setClipsToBounds(true);
    rechargeBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->rechargeClick();
    });
    panel->addSubview(rechargeBtn);

    base::dispatchAfter(0.1, [weak] {
        if (auto self = weak.lock()) self->selectDefault();
    });
}

// Compares the number of products the store returned with the number the page offers. With six
// entries and no store object, 0 differs from 6 and the alert appears. The tiles are shown all the
// same; rechargeClick checks the chosen product again.
void KXRechargeController::setupRechargeData() {
    rechargeData = IAPTool::getProducts();
    auto iap = IAPTool::sharedIAPTool().iap();
    size_t stored = iap ? iap->products().size() : 0;
    if (stored != rechargeData.size()) CommonFunc::showAlert(kNoProductList);
}

void KXRechargeController::selectDefault() {
    // An empty product list has no first item to select, and then the button does nothing.
    if (collectionView && collectionView->numberOfItems(0) > 0) collectionView->selectItem(ui::IndexPath::forItem(0, 0), true);
}

// Fetches the balance, stores it in the current user and then shows it. The user is updated even
// if the page has closed meanwhile or its label is not built yet. A reply without a usable balance
// changes neither.
void KXRechargeController::updateUserRich() {
    if (!KXGiftHooks::shared().signedIn()) return;
    auto weak = weakSelf();
    UserTool::getUserRich(
        [weak](const Json::Value& reply) {
            auto rich = KXUserRich::fromJson(KXSafe::dictFor(reply, "data"));
            if (!rich) return;
            if (auto user = KXGiftHooks::shared().currentUser()) user->rich = rich;
            auto self = weak.lock();
            if (!self || !self->goldLabel) return;
            long gold = rich->gold ? long(rich->gold->count) : 0;
            // Label changes are handed to the main queue, and the page is locked again there
            // because it may close before the block runs.
            base::dispatchMain([weak, gold] {
                if (auto page = weak.lock()) page->goldLabel->setAttributedText(goldText(std::to_string(gold)));
            });
        },
        [weak](const Json::Value& reply) {
            if (auto self = weak.lock()) CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), self->view());
        },
        nullptr);
}

void KXRechargeController::showAcountDetail() { (void)KXGiftHooks::shared().signedIn(); }

int KXRechargeController::numberOfItems(ui::CollectionView&, int) { return static_cast<int>(rechargeData.size()); }

std::shared_ptr<ui::CollectionViewCell> KXRechargeController::cellForItem(ui::CollectionView& view,
                                                                          const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<KXRechargeCell>(view.dequeueReusableCell(KXRechargeCell::kReuseIdentifier, ip));
    // The cast gives null when the grid hands back no cell or one of another class; a new tile
    // then takes its place.
    if (!cell) cell = std::make_shared<KXRechargeCell>();
    cell->setDict(rechargeData[static_cast<Json::ArrayIndex>(ip.item())]);
    return cell;
}

// Checks everything that can fail locally before a request goes out, so no order is created for a
// product the store does not know. The product id is copied into the callback, so choosing another
// tile while the order is under way does not change what is bought.
void KXRechargeController::rechargeClick() {
    if (!KXGiftHooks::shared().signedIn() || !collectionView) return;
    auto selected = collectionView->indexPathsForSelectedItems();
    // Only possible in the first 0.1 s, before the first tile is chosen.
    if (selected.empty()) return;
    const int item = selected.front().item();
    if (item < 0 || item >= static_cast<int>(rechargeData.size())) return;
    const std::string productId = KXSafe::stringFor(rechargeData[item], "productId");

    auto& tool = IAPTool::sharedIAPTool();
    auto product = tool.getSKProductByProductId(productId);
    if (!product) {
        CommonFunc::clearAllMessages(view());
        CommonFunc::showAlert(kNoProduct);
        return;
    }
    CommonFunc::showLoadingMessage("获取订单号..", view());
    auto weak = weakSelf();
    tool.getOrderId(
        *product,
        [weak, productId](const Json::Value& reply) {
            auto self = weak.lock();
            if (!self) return;  // the page was closed before the order came: nothing is paid
            CommonFunc::clearAllMessages(self->view());
            std::string orderId = KXSafe::stringFor(KXSafe::dictFor(reply, "data"), "orderId");
            if (orderId.empty()) {
                // A payment always carries its order.
                CommonFunc::showAlert(kOrderFailed);
                return;
            }
            self->buyProduct(productId, orderId);
        },
        [weak](const Json::Value& reply) {
            // Only the overlay needs the page. The alert after it appears even when the page has
            // closed, here and in the network failure below.
            if (auto self = weak.lock()) CommonFunc::clearAllMessages(self->view());
            CommonFunc::showAlert(KXSafe::stringFor(reply, "message"));
        },
        [weak](const NetError&) {
            if (auto self = weak.lock()) CommonFunc::clearAllMessages(self->view());
            CommonFunc::showAlert(kOrderFailed);
        });
}

// Starts the payment for an order already obtained. The product is looked up again by its id,
// since the order came back asynchronously and only the id was carried over.
void KXRechargeController::buyProduct(const std::string& productId, const std::string& orderId) {
    auto& tool = IAPTool::sharedIAPTool();
    auto product = tool.getSKProductByProductId(productId);
    auto user = KXGiftHooks::shared().currentUser();
    CommonFunc::showLoadingMessage("获取充值信息...", view());
    tool.orderId = orderId;

    auto weak = weakSelf();
    // Clears the overlay of a page still shown; the rest of a step runs only then.
    auto cleared = [weak]() -> std::shared_ptr<KXRechargeController> {
        auto self = weak.lock();
        if (self) CommonFunc::clearAllMessages(self->view());
        return self;
    };
    IAPTool::PurchaseEvents events;
    events.update = [cleared](const ext::PurchaseTransaction& t) {
        auto self = cleared();
        if (!self) return;
        // Each update has already removed the previous overlay, so a state puts up its own text or
        // leaves the page clear. A payment that failed without an error object ends silently.
        switch (t.transactionState) {
            case ext::TransactionState::Purchasing:
                if (t.error) {
                    CommonFunc::showAlert(t.error->localizedDescription);
                } else {
                    CommonFunc::showLoadingMessage("正在进行充值...", self->view());
                }
                break;
            case ext::TransactionState::Purchased: CommonFunc::showLoadingMessage("正在验证收据...", self->view()); break;
            case ext::TransactionState::Failed:
                if (t.error) CommonFunc::showAlert(kPaymentFailed);
                break;
            case ext::TransactionState::Restored:
            case ext::TransactionState::Deferred: break;
        }
    };
    events.notKept = [cleared] {
        if (cleared()) CommonFunc::showAlert(kReceiptNotSaved);
    };
    // Only takes the overlay away; the outcome of the check is reported by the three events below.
    events.kept = [cleared] { cleared(); };
    events.success = [cleared, productId](const Json::Value&) {
        auto self = cleared();
        // Posted whether or not the page is still open, because the balance has changed for other
        // listeners too. Only the success page depends on this one.
        base::NotificationCenter::defaultCenter().post(KX_NOTI_RICH_CHANGE);
        if (self) self->showSuccess(productId);
    };
    events.error = [cleared](const Json::Value& reply) {
        if (cleared()) CommonFunc::showAlert(KXSafe::stringFor(reply, "message"));
    };
    events.failure = [cleared](const NetError&) {
        if (cleared()) CommonFunc::showAlert(kCheckFailed);
    };
    // The product test comes first, so buy is not reached with a null pointer. A purchase that
    // does not start ends here, and the overlay put up above has to be removed by hand.
    if (!product || !tool.buy(*product, orderId, user ? user->uid : "", std::move(events))) {
        CommonFunc::clearAllMessages(view());
        CommonFunc::showAlert(kPaymentFailed);
    }
}

void KXRechargeController::showSuccess(const std::string& productId) {
    // Pushed on the page's popup; a page shown outside a popup shows none.
    auto* popup = popupController();
    if (!popup) return;
    auto ok = KXRechargeOKController::create();
    // Set before the push because the success page reads the entry once, while it loads.
    ok->dict = IAPTool::productEntry(productId);
    popup->pushViewController(ok, true);
}
