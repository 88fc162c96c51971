#pragma once
// Base of the browse pages: the page's size beside the dock, its background, the navigation
// bars, and opening a room from a list (statistics event, then the shell's room page).
#include <memory>
#include <string>

#include "app/ui/KXNaviBar.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Label;
}

class KXBrowseController : public ui::ViewController, public ui::TransitioningDelegate {
public:
    static constexpr double kNaviBarHeight = KXNaviBar::kHeight;
    static constexpr double kDockWidth = KXNaviBar::kDockWidth;

    void viewDidLoad() override;

    std::string naviTitle;  // set before the back bar is built

    // The tab pages' bar, through the shell; a plain white bar until the shell wires it.
    void addHomeNavigation();
    // Back button ("backbutton", pops the page) and the centred title naviTitle.
    void addBaseNavigation();
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }

    // A room id that is not blank: records "goto_liveroom" with label, then opens the room.
    // Returns whether it asked for the room.
    bool openRoomWithId(const std::string& roomId, const std::string& label);

    // The no-data view over target (its bounds, the pages' background): the picture
    // "icon_network_failed" and the text under it; raised by a fifth of the height unless
    // centred. Made once: while the page has one, nothing happens.
    void showNoDataInView(const std::shared_ptr<ui::View>& target, const std::string& text, bool center);
    std::shared_ptr<ui::View> noneView() const { return noneView_.lock(); }

protected:
    // The content under the bar, in the pages' background colour ("containerView").
    std::shared_ptr<ui::View> addContainerView(double width, double height);
    // A transparent grid of tiles ("mainCollectionView"): itemWidth wide, itemWidth / itemAspect
    // high, 15 points apart and from the edges; `layout` brings any other setting.
    static std::shared_ptr<ui::CollectionView> makeTileGrid(const ui::Rect& frame, double itemWidth, double itemAspect,
                                                            ui::FlowLayout layout = {});

    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    std::shared_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::View> noneView_;
};
