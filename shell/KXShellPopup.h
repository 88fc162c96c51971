#pragma once
// The shell's popups (sign-in, settings, bind phone, recharge) in the UI kit's popup, which
// brings the navigation bar the popup pages put their titles and buttons on.
#include <memory>

namespace ui {
class PopupController;
class ViewController;
}  // namespace ui

namespace KXShellPopup {
// A root that sets no popup size gets this square.
constexpr double kDefaultSide = 450;

// Shows root in a new popup over presenter. Null (and nothing shown) without a presenter.
std::shared_ptr<ui::PopupController> present(std::shared_ptr<ui::ViewController> root, double cornerRadius,
                                             const std::shared_ptr<ui::ViewController>& presenter);
// The same over the top-most presented controller of the key window.
std::shared_ptr<ui::PopupController> presentOverCurrent(std::shared_ptr<ui::ViewController> root,
                                                        double cornerRadius);
std::shared_ptr<ui::ViewController> currentViewController();
// The popup that a presented controller hosts, if it is one.
ui::PopupController* popupOf(const std::shared_ptr<ui::ViewController>& presented);
}  // namespace KXShellPopup
