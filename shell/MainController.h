#pragma once
// The main window's root: the dock on the left (five tabs and the settings button) and the
// selected tab's page, each tab in its own navigation controller; the watch-history popup
// over the pages.
#include <array>
#include <memory>

#include "shell/KXPopupView.h"
#include "shell/KXShellPages.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class NavigationController;
}

class MainController : public ui::ViewController, public KXPopupViewDelegate {
public:
    static constexpr double kDockWidth = 75;
    static constexpr double kPopupTop = 80;
    // The dock's pictures, in points (registered when the dock is built, so missing art
    // still takes its place).
    static constexpr double kDockIconSize = 40;
    static constexpr double kDockSettingIconSize = 30;

    MainController();
    ~MainController() override;

    void loadView() override;
    void viewDidLoad() override;

    int selectedIndex() const { return selected_; }
    // Shows that tab's page (a no-op for the selected one or an index outside 0-4); hides
    // the history popup.
    void selectTab(int index);
    const std::shared_ptr<ui::NavigationController>& tabController(int index) const;
    std::shared_ptr<ui::ViewController> currentPage() const;
    const std::shared_ptr<ui::Button>& dockButton(int index) const { return dockButtons_[index]; }
    const std::shared_ptr<ui::Button>& settingButton() const { return settingButton_; }

    // The dock's settings button: the settings page in a popup with 4-point corners.
    void dockSettingClick();

    const std::shared_ptr<KXPopupView>& searchPopup() const { return popup_; }
    const std::shared_ptr<ui::ViewController>& searchHistoryController() const { return history_; }
    void popupViewDidHide(KXPopupView&) override;

private:
    void addTabs();
    void addSearchPart();
    void showPopup();
    void markHistoryButton(bool selected);

    std::array<std::shared_ptr<ui::NavigationController>, KXShellPages::kTabCount> tabs_;
    std::array<std::shared_ptr<ui::Button>, KXShellPages::kTabCount> dockButtons_;
    std::shared_ptr<ui::Button> settingButton_;
    std::shared_ptr<ui::View> dock_;
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<KXPopupView> popup_;
    std::shared_ptr<ui::ViewController> history_;
    std::weak_ptr<ui::Button> markedButton_;
    int selected_ = -1;
};
