#pragma once
// Base of the tab pages and the browse and search pages: the navigation-bar background, the
// home and back bars, the fading modal presentation, the no-data view, and opening a room
// when KX_NOTIFICATION_ENTERROOM arrives.
#include <memory>
#include <string>

#include <json/value.h>

#include "app/ui/KXNaviBar.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}
class ModalAnimation;

class KXBaseViewController : public ui::ViewController, public ui::TransitioningDelegate {
public:
    static constexpr double kNaviBarHeight = KXNaviBar::kHeight;
    static constexpr double kDockWidth = KXNaviBar::kDockWidth;

    KXBaseViewController();
    ~KXBaseViewController() override;

    void viewDidLoad() override;

    // Set before a bar is built.
    std::string naviTitle;

    // The white bar background with its light-grey bottom line.
    const std::shared_ptr<ui::View>& naviBarBg() const { return naviBarBg_; }
    // Logo, watch-history button (posts "popViewShow") and the search entry.
    void addHomeNavigation();
    // The same bar across any page's top (the browse pages); returns its history button.
    static std::shared_ptr<ui::Button> addHomeNavigation(ui::ViewController& page);
    // Back button ("backbutton", pops the page) and the centred title.
    void addBaseNavigation();
    // Full landscape screen without the bar background.
    void basicUse();
    // Presents with the fading transition (custom style, this page as transitioning delegate).
    void kx_presentViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated);
    void searchBtnClicked();
    // Only while there is no no-data view yet.
    void showNoDataInView(const std::shared_ptr<ui::View>& target, const std::string& text, bool center);
    std::shared_ptr<ui::View> noneView() const { return noneView_.lock(); }

    std::shared_ptr<ui::Button> historyButton() const { return historyButton_; }
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ModalAnimation>& modal() const { return modal_; }

    // KX_NOTIFICATION_ENTERROOM: the visible page opens the room, or the open room switches.
    virtual void toRoom(const Json::Value& info);
    // The same for any page (the browse pages hear it through the main controller).
    static void openRoom(ui::ViewController& page, const Json::Value& info);

    std::shared_ptr<ui::AnimatedTransitioning> animationControllerForPresented(ui::ViewController& presented,
                                                                               ui::ViewController& presenting) override;
    std::shared_ptr<ui::AnimatedTransitioning> animationControllerForDismissed(ui::ViewController& dismissed) override;

private:
    std::shared_ptr<ui::View> naviBarBg_;
    std::shared_ptr<ui::Button> historyButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ModalAnimation> modal_;
    std::weak_ptr<ui::View> noneView_;
    bool observing_ = false;
};
