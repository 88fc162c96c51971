#pragma once
// The navigation bar of the pages beside the dock: a white bar across the page's top with a
// light-grey bottom line, and the back bar built on it (back button, centred title).
#include <memory>
#include <string>

namespace ui {
class Label;
class View;
class ViewController;
}  // namespace ui

namespace KXNaviBar {

constexpr double kHeight = 80;
constexpr double kDockWidth = 75;

// The bar, as wide as the screen less the dock; it and its line follow the page's width.
std::shared_ptr<ui::View> make();
// Adds the back bar ("baseNavigation") to the page's view: "backbutton" pops the page from its
// navigation controller, the title is centred. Returns the title label.
std::shared_ptr<ui::Label> addBackBar(ui::ViewController& page, const std::string& title);

}  // namespace KXNaviBar
