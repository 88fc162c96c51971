/*
 * Keeps a stack of pages and shows the last one, centred in a container over a dimmed background.
 * Pushing and popping change the stack first and then call showTop, which rebuilds the container's
 * content from it. Before the view is loaded they touch only the stack, and loadView shows
 * whatever is on top by then.
 */
#include "app/shell/KXPopupController.h"

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

KXPopupController::KXPopupController(std::shared_ptr<ui::ViewController> root) {
    modalPresentationStyle = ui::ModalPresentationStyle::OverFullScreen;
    if (root) pages_.push_back(std::move(root));
}

std::shared_ptr<KXPopupController> KXPopupController::create(std::shared_ptr<ui::ViewController> root) {
    return std::make_shared<KXPopupController>(std::move(root));
}

void KXPopupController::loadView() {
    auto bounds = ui::Screen::main().bounds();
    setView(ui::View::create(bounds));
    background_ = ui::View::create(bounds);
    background_->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.4));
    background_->setIdentifier("popupBackground");
    view()->addSubview(background_);
    container_ = ui::View::create({0, 0, kDefaultSide, kDefaultSide});
    container_->setBackgroundColor(ui::Color::whiteColor());
    container_->setClipsToBounds(true);
    container_->layer().cornerRadius = cornerRadius_;
    container_->setIdentifier("popupContainer");
    view()->addSubview(container_);
    showTop();
}

void KXPopupController::setCornerRadius(double radius) {
    // The radius is stored as well as applied, so a value set before loading is picked up by
    // loadView.
    cornerRadius_ = radius;
    if (container_) container_->layer().cornerRadius = radius;
}

double KXPopupController::cornerRadius() const { return cornerRadius_; }

std::shared_ptr<ui::ViewController> KXPopupController::topViewController() const {
    return pages_.empty() ? nullptr : pages_.back();
}

void KXPopupController::pushViewController(std::shared_ptr<ui::ViewController> page) {
    if (!page) return;
    pages_.push_back(std::move(page));
    if (isViewLoaded()) showTop();
}

void KXPopupController::popViewController() {
    // The root page is never popped, so a popup created with a page always has one to show.
    if (pages_.size() <= 1) return;
    auto gone = pages_.back();
    pages_.pop_back();
    if (gone->isViewLoaded()) gone->view()->removeFromSuperview();
    gone->removeFromParentViewController();
    if (isViewLoaded()) showTop();
}

void KXPopupController::showTop() {
    auto top = topViewController();
    if (!top || !container_) return;
    // Iterates over a copy because removing a subview changes the container's own list.
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(container_->subviews())) sub->removeFromSuperview();
    // A page uncovered by a pop is already a child and must not be added a second time.
    if (top->parentViewController() != this) addChildViewController(top);
    ui::Size size = top->contentSizeInPopup;
    // One unusable side replaces both: 600 × 0 becomes 450 × 450. On a 1024 × 768 view that puts
    // the container at (287, 159).
    if (size.width <= 0 || size.height <= 0) size = {kDefaultSide, kDefaultSide};
    auto bounds = view()->bounds();
    container_->setFrame({(bounds.width() - size.width) / 2, (bounds.height() - size.height) / 2, size.width, size.height});
    top->view()->setFrame({0, 0, size.width, size.height});
    container_->addSubview(top->view());
}

// Follows the chain of presented controllers from the window's root to its end. Null when there is
// no key window or it has no root.
std::shared_ptr<ui::ViewController> KXPopupController::currentViewController() {
    ui::Window* window = ui::Window::keyWindow();
    if (!window) return nullptr;
    auto current = window->rootViewController();
    while (current && current->presentedViewController()) current = current->presentedViewController();
    return current;
}

bool KXPopupController::presentOverCurrent(bool animated) {
    auto current = currentViewController();
    if (!current) return false;
    // shared_from_this requires that the popup is owned by a shared_ptr, as one made by create is.
    current->presentViewController(std::static_pointer_cast<ui::ViewController>(shared_from_this()), animated);
    return true;
}
