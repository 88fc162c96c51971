/*
 * Hosts both video grids at once, stacked in one container, and switches between them by changing
 * which view is in front. Because neither grid is removed, loaded videos survive a switch. The tab
 * bar reports a tap through its delegate method, with the index of the title.
 */
#include "browse/KXVideoController.h"

#include "platform/ui/Screen.h"

void KXVideoController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    addHomeNavigation();
    // Has to run before configChildVC, which puts the child views into the container made here.
    setupUI();
    configChildVC();
}

void KXVideoController::setupUI() {
    auto container = ui::View::create(view()->bounds());
    container->setIdentifier("containerView");
    container->setBackgroundColor(ui::Color::rgb(235, 239, 245));
    auto top = ui::View::create({15, kNaviBarHeight, ui::Screen::main().longSide() - kDockWidth - 30, kTopBarHeight});
    top->setIdentifier("topBar");
    top->setBackgroundColor(ui::Color::whiteColor());
    // The order of the titles fixes the indexes: 0 is the newest, 1 the hottest, as
    // videoTabBarItemClickedWithIndex expects.
    auto bar = KXVideoTabBar::create({0, 0, top->bounds().width(), kTopBarHeight}, {"最新视频", "最热视频"});
    bar->delegate =
        std::weak_ptr<KXVideoTabBarDelegate>(std::static_pointer_cast<KXVideoController>(shared_from_this()));
    top->addSubview(bar);
    view()->addSubview(top);
    // Below the navigation bar (and so below the tab bar too).
    view()->insertSubview(container, 0);
    topBar_ = top;
    tabBar_ = bar;
    containerView_ = container;
}

void KXVideoController::configChildVC() {
    auto container = containerView_.lock();
    newwVC_ = std::make_shared<KXVideoNewController>(kTopBarHeight);
    addChildViewController(newwVC_);
    container->addSubview(newwVC_->view());
    hotVC_ = std::make_shared<KXVideoHotController>(kTopBarHeight);
    addChildViewController(hotVC_);
    container->addSubview(hotVC_->view());
    // The hottest grid was added last and would lie on top; this makes the page open on index 0.
    container->bringSubviewToFront(newwVC_->view());
}

// An index other than 0 or 1 changes nothing.
void KXVideoController::videoTabBarItemClickedWithIndex(KXVideoTabBar&, int64_t index) {
    auto container = containerView_.lock();
    if (!container) return;
    if (index == 0) container->bringSubviewToFront(newwVC_->view());
    if (index == 1) container->bringSubviewToFront(hotVC_->view());
}
