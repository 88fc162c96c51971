/*
 * Shows a controller in a popup over another one and finds the controllers involved.
 * presentOverCurrent() is present() with the key window's top-most controller, so without a window
 * it shows nothing.
 */
#include "shell/KXShellPopup.h"

#include "platform/ui/PopupController.h"
#include "platform/ui/Window.h"

namespace KXShellPopup {

std::shared_ptr<ui::PopupController> present(std::shared_ptr<ui::ViewController> root, double cornerRadius,
                                             const std::shared_ptr<ui::ViewController>& presenter) {
    if (!root || !presenter) return nullptr;
    // A reference, so the default is written into root itself, and before root is moved into the
    // popup. One bad side replaces both: 600 × 0 becomes 450 × 450.
    auto& size = root->contentSizeInPopup;
    if (size.width <= 0 || size.height <= 0) size = {kDefaultSide, kDefaultSide};
    auto popup = ui::PopupController::create(std::move(root));
    popup->setCornerRadius(cornerRadius);
    popup->presentInViewController(presenter);
    return popup;
}

std::shared_ptr<ui::PopupController> presentOverCurrent(std::shared_ptr<ui::ViewController> root,
                                                        double cornerRadius) {
    return present(std::move(root), cornerRadius, currentViewController());
}

std::shared_ptr<ui::ViewController> currentViewController() {
    ui::Window* window = ui::Window::keyWindow();
    if (!window) return nullptr;
    // Follows the chain of presented controllers to its end, since the last one is on top.
    auto current = window->rootViewController();
    while (current && current->presentedViewController()) current = current->presentedViewController();
    return current;
}

ui::PopupController* popupOf(const std::shared_ptr<ui::ViewController>& presented) {
    if (!presented) return nullptr;
    // The popup is found through the children of the presented controller; the first child that
    // belongs to one decides.
    for (const auto& child : presented->childViewControllers()) {
        if (auto* popup = child->popupController()) return popup;
    }
    return nullptr;
}

}  // namespace KXShellPopup
