/*
 * Puts together the account page: the header on top, a tab bar below it and one of two hosted
 * pages in the rest. The header and the tab bar report taps here as delegates, and the page
 * answers by opening popups, swapping the hosted view or passing edit commands on through
 * KXMineHooks. Sign-in and sign-out notifications refresh the header. The tab tags and the order
 * of the child controllers have to agree, since a tag is used directly as a child index.
 */
#include "account/KXMineController.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXLoginController.h"
#include "account/KXMineHooks.h"
#include "account/KXUserRich.h"
#include "app/net/UserTool.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kDockWidth = 75;
}

KXMineController::~KXMineController() {
    *alive_ = false;
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXMineController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::whiteColor());
    setupUI();
    // Someone may have signed in before this page loaded and before it observed anything, so that
    // case is handled here. The header must exist by then, hence after setupUI().
    if (KXMineHooks::shared().isLogin()) loginSuccceed();
    auto& center = base::NotificationCenter::defaultCenter();
    std::weak_ptr<bool> alive = alive_;
    center.addObserver(
        KX_NOTIFICATION_USER_SIGN_IN,
        [this, alive](const base::Notification&) {
            if (!alive.expired()) loginSuccceed();
        },
        this);
    center.addObserver(
        KX_NOTIFICATION_USER_SIGN_OUT,
        [this, alive](const base::Notification&) {
            if (!alive.expired()) logoutSuccceed();
        },
        this);
}

void KXMineController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Redraws from the stored user at each appearance; the balances are not fetched again here.
    headerView->updateUI(KXMineHooks::shared().isLogin());
}

void KXMineController::setupUI() {
    auto& screen = ui::Screen::main();
    // On a screen of 800 by 400 the content is 725 wide, the header 100 high, the tab bar runs
    // from 100 to 150 and the hosted page gets the remaining 250.
    const double w = screen.longSide() - kDockWidth;
    const double h = screen.shortSide();
    headerView = KXMeHeaderView::create({0, 0, w, 0.25 * h});
    // shared_from_this() needs a shared_ptr owner, which create() provides; this cannot move into
    // the constructor.
    headerView->delegate = std::dynamic_pointer_cast<KXMineController>(shared_from_this());
    view()->addSubview(headerView);
    middleHeader = KXMineMiddleView::create({0, headerView->frame().maxY(), w, 50});
    middleHeader->delegate = std::dynamic_pointer_cast<KXMineController>(shared_from_this());
    middleHeader->setSelectedType(0);
    view()->addSubview(middleHeader);
    addControllers();
}

void KXMineController::addControllers() {
    const double h = ui::Screen::main().shortSide() - middleHeader->frame().maxY();
    auto& hooks = KXMineHooks::shared();
    // Added first to be child 0, the index sent by the subscriptions tab; history follows as child
    // 1.
    addChildViewController(hooks.subscriptions(h));
    historyController = hooks.history(h, std::dynamic_pointer_cast<KXMineController>(shared_from_this()));
    addChildViewController(historyController);
    // Selecting a tab in code does not call the delegate, so the first page is put in place by
    // hand.
    middleViewFrom(0, 0);
}

void KXMineController::loginSuccceed() {
    std::weak_ptr<bool> alive = alive_;
    UserTool::getUserRich(
        [this, alive](const Json::Value& reply) {
            if (alive.expired() || !reply.isObject()) return;
            auto rich = KXUserRich::fromJson(reply["data"]);
            if (!rich) return;
            // Stored before the redraw, because updateUI() reads the balances from the user.
            if (auto user = KXAccountEnvironment::user()) user->rich = rich;
            headerView->updateUI(true);
        },
        nullptr, nullptr);
}

void KXMineController::logoutSuccceed() {
    headerView->updateUI(false);
    // The selected tab stays; only the edit strip goes.
    middleHeader->hideEditView(true);
}

void KXMineController::meHeaderViewNaviToRecharge(KXMeHeaderView&) {
    KXMineHooks::shared().present(KXMineHooks::shared().recharge(), 5, *this);
}

void KXMineController::meHeaderViewNaviToLogin(KXMeHeaderView&) {
    auto root = KXMineHooks::shared().isLogin() ? KXMineHooks::shared().userInfo()
                                                : std::shared_ptr<ui::ViewController>(KXLoginController::create());
    KXMineHooks::shared().present(root, 4, *this);
}

void KXMineController::middleViewFrom(int from, int to) {
    const auto& children = childViewControllers();
    // An index without a child is ignored and the current page stays.
    if (from < 0 || to < 0 || size_t(from) >= children.size() || size_t(to) >= children.size()) return;
    // Only the view leaves the screen. The page remains a child controller and keeps its state for
    // the next switch.
    children[from]->view()->removeFromSuperview();
    auto& screen = ui::Screen::main();
    const double top = middleHeader->frame().maxY();
    auto page = children[to]->view();
    page->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    page->setFrame({0, top, screen.longSide() - kDockWidth, screen.shortSide() - top});
    view()->addSubview(page);
}

void KXMineController::middleViewEdit(bool editing) {
    auto& hooks = KXMineHooks::shared();
    // Calling an empty std::function throws, so a hook that is not wired is skipped.
    if (historyController && hooks.setHistoryEdit) hooks.setHistoryEdit(*historyController, editing);
}

void KXMineController::middleViewClear() {
    auto& hooks = KXMineHooks::shared();
    if (historyController && hooks.clearHistory) hooks.clearHistory(*historyController);
}
