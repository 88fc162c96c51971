#include "browse/KXBrowseController.h"

#include "app/ui/KXString.h"
#include "browse/KXBrowseHooks.h"
#include "platform/base/Log.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kPageBackground = ui::Color::rgb(235, 239, 245);
}

void KXBrowseController::viewDidLoad() {
    auto& screen = ui::Screen::main();
    auto b = view()->bounds();
    view()->setBounds({b.x(), b.y(), screen.longSide() - kDockWidth, screen.shortSide()});
    view()->setBackgroundColor(kPageBackground);
}

std::shared_ptr<ui::View> KXBrowseController::addContainerView(double width, double height) {
    auto container = ui::View::create({0, kNaviBarHeight, width, height});
    container->setBackgroundColor(kPageBackground);
    container->setIdentifier("containerView");
    view()->addSubview(container);
    return container;
}

std::shared_ptr<ui::CollectionView> KXBrowseController::makeTileGrid(const ui::Rect& frame, double itemWidth,
                                                                     double itemAspect, ui::FlowLayout layout) {
    layout.itemSize = {itemWidth, itemWidth / itemAspect};
    layout.minimumInteritemSpacing = 15;
    layout.sectionInset = {15, 15, 15, 15};
    auto grid = ui::CollectionView::create(frame, layout);
    grid->setBackgroundColor(ui::Color::clear());
    grid->setContentInset({0, 0, 0, 0});
    grid->setIdentifier("mainCollectionView");
    return grid;
}

void KXBrowseController::addHomeNavigation() {
    if (auto& hook = KXBrowseHooks::shared().addHomeNavigation) {
        hook(*this);
        return;
    }
    auto bar = KXNaviBar::make();
    bar->setIdentifier("homeNavigation");
    view()->addSubview(bar);
}

void KXBrowseController::addBaseNavigation() { titleLabel_ = KXNaviBar::addBackBar(*this, naviTitle); }

bool KXBrowseController::openRoomWithId(const std::string& roomId, const std::string& label) {
    if (KX::isEmpty(roomId)) return false;
    KXRoomConfig config;
    config.ID = roomId;
    auto& hooks = KXBrowseHooks::shared();
    if (hooks.trackEvent) hooks.trackEvent("goto_liveroom", label);
    if (hooks.openRoom) {
        hooks.openRoom(*this, config);
    } else {
        base::log(base::LogLevel::Warning, "browse: no room page wired for room " + roomId);
    }
    return true;
}
