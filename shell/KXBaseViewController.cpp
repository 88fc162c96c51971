#include "shell/KXBaseViewController.h"

#include "shell/KXGlobalObject.h"
#include "shell/KXRoomLink.h"
#include "room/KXRoomPage.h"
#include "shell/KXShellNotifications.h"
#include "shell/KXShellPages.h"
#include "shell/KXFadeTransition.h"
#include "shell/ModalAnimation.h"
#include "app/ui/KXNaviBar.h"
#include "app/ui/KXSafe.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "app/ui/KXStateView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

KXBaseViewController::KXBaseViewController() = default;

KXBaseViewController::~KXBaseViewController() {
    if (observing_) base::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXBaseViewController::viewDidLoad() {
    modal_ = std::make_shared<ModalAnimation>(ModalAnimation::kPresent);
    auto& screen = ui::Screen::main();
    naviBarBg_ = KXNaviBar::make();
    naviBarBg_->setIdentifier("naviBarBg");
    view()->addSubview(naviBarBg_);
    auto b = view()->bounds();
    view()->setBounds({b.x(), b.y(), screen.longSide() - kDockWidth, screen.shortSide()});
    if (!observing_) {
        observing_ = true;
        base::NotificationCenter::defaultCenter().addObserver(
            KX_NOTIFICATION_ENTERROOM,
            [this](const base::Notification& n) {
                Json::Value info = n.userInfo;
                if (auto* object = std::any_cast<Json::Value>(&n.object)) info = *object;
                toRoom(info);
            },
            this);
    }
}

void KXBaseViewController::addHomeNavigation() { historyButton_ = addHomeNavigation(*this); }

std::shared_ptr<ui::Button> KXBaseViewController::addHomeNavigation(ui::ViewController& page) {
    auto bar = KXNaviBar::make();
    bar->setIdentifier("homeNavigation");
    double width = bar->bounds().width();
    auto logo = ui::ImageView::create({20, 20, 120, 40});
    logo->setImage(ui::Image::named("logo"));
    logo->setIdentifier("logo");
    bar->addSubview(logo);

    auto history = ui::Button::create(ui::Rect{width - 70, 20, 40, 40});
    history->setImage(ui::Image::named("icon_history"));
    history->setIdentifier("historyButton");
    history->addTarget(ui::TouchUpInside, [] {
        base::NotificationCenter::defaultCenter().post(kNotificationPopViewShow);
    });
    bar->addSubview(history);

    auto search = ui::Button::create(ui::Rect{width - 390, 22, 300, 36});
    search->setTitle("搜主播，游戏");
    search->setTitleColor(ui::Color::lightGray());
    search->setIdentifier("searchEntry");
    search->addTarget(ui::TouchUpInside, [&page] {
        KXFadeTransition::present(page, KXShellPages::shared().makeSearch(), true);
    });
    bar->addSubview(search);
    page.view()->addSubview(bar);
    return history;
}

void KXBaseViewController::addBaseNavigation() { titleLabel_ = KXNaviBar::addBackBar(*this, naviTitle); }

void KXBaseViewController::basicUse() {
    if (naviBarBg_) naviBarBg_->removeFromSuperview();
    auto& screen = ui::Screen::main();
    auto b = view()->bounds();
    view()->setBounds({b.x(), b.y(), screen.longSide(), screen.shortSide()});
}

void KXBaseViewController::kx_presentViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                   bool animated) {
    if (!controller) return;
    controller->transitioningDelegate =
        std::dynamic_pointer_cast<ui::TransitioningDelegate>(shared_from_this());
    controller->modalPresentationStyle = ui::ModalPresentationStyle::Custom;
    presentViewController(controller, animated);
}

void KXBaseViewController::searchBtnClicked() { kx_presentViewController(KXShellPages::shared().makeSearch(), true); }

void KXBaseViewController::showNoDataInView(const std::shared_ptr<ui::View>& target, const std::string& text,
                                            bool center) {
    if (!target || noneView_.lock()) return;
    auto none = KXState::noDataView(target->bounds(), text, center);
    target->addSubview(none);
    noneView_ = none;
}

void KXBaseViewController::toRoom(const Json::Value& info) { openRoom(*this, info); }

void KXBaseViewController::openRoom(ui::ViewController& page, const Json::Value& info) {
    std::string roomId = KXSafe::stringFor(info, "roomId");
    if (!KXRoomLink::isPlainRoomId(roomId)) return;  // the senders check; this is the last door
    KXRoomConfig config;
    config.ID = roomId;
    auto& global = KXGlobalObject::sharedKXGlobalObject();
    if (global.roomConfig()) {
        // A room is open: the page that presented it switches it in place.
        if (auto* room = dynamic_cast<KXRoomPage*>(page.presentedViewController().get())) room->reloadPlayItem(config);
        return;
    }
    // Only the page the user sees opens it (every base page hears the notification).
    if (!page.isViewLoaded() || !page.view()->window() || !page.isAppeared() || page.presentedViewController()) return;
    for (const ui::View* v = page.view().get(); v; v = v->superviewRaw()) {
        if (v->isHidden()) return;  // e.g. a page inside a closed popup
    }
    KXFadeTransition::present(page, KXShellPages::shared().makeRoom(config), true);
}

std::shared_ptr<ui::AnimatedTransitioning> KXBaseViewController::animationControllerForPresented(
    ui::ViewController& presented, ui::ViewController& presenting) {
    return KXFadeTransition::shared()->animationControllerForPresented(presented, presenting);
}

std::shared_ptr<ui::AnimatedTransitioning> KXBaseViewController::animationControllerForDismissed(
    ui::ViewController& dismissed) {
    return KXFadeTransition::shared()->animationControllerForDismissed(dismissed);
}
