/*
 * Gives the browse pages their common frame and building blocks: size and background, container,
 * tile grid, navigation bars and the no-data view. Derived pages call the base viewDidLoad first
 * and then add the pieces they want. Whatever belongs to the app shell, such as the home bar and
 * opening a room, goes through KXBrowseHooks.
 */
#include "browse/KXBrowseController.h"

#include "browse/KXBrowseHooks.h"
#include "app/ui/KXStateView.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kPageBackground = ui::Color::rgb(235, 239, 245);
}

void KXBrowseController::viewDidLoad() {
    auto& screen = ui::Screen::main();
    auto b = view()->bounds();
    // The long side serves as the width whichever way the screen reports itself; the origin is
    // kept.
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
    // Item size, spacing and insets overwrite whatever the caller put in layout; its other
    // settings survive. A width of 200 at aspect 1.25 gives a height of 160.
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

// naviTitle is read at this call.
void KXBrowseController::addBaseNavigation() { titleLabel_ = KXNaviBar::addBackBar(*this, naviTitle); }

bool KXBrowseController::openRoomWithId(const std::string& roomId, const std::string& label) {
    return KXBrowseHooks::shared().openRoomWithId(*this, roomId, label);
}

void KXBrowseController::showNoDataInView(const std::shared_ptr<ui::View>& target, const std::string& text, bool center) {
    // noneView_ is weak and the target holds the view, so once the view is removed and released a
    // later call can build a new one. Until then, a call with another text or target changes
    // nothing.
    if (!target || noneView_.lock()) return;
    auto none = KXState::noDataView(target->bounds(), text, center);
    target->addSubview(none);
    noneView_ = none;
}
