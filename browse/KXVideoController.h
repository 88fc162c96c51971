#pragma once
// The videos page: the newest and the hottest short videos in two grids under a tab bar
// ("最新视频", "最热视频"); a tab brings its grid to the front, each keeping what it holds.
#include <memory>

#include "browse/KXBrowseController.h"
#include "browse/KXVideoHotController.h"
#include "browse/KXVideoNewController.h"
#include "browse/KXVideoTabBar.h"

class KXVideoController : public KXBrowseController, public KXVideoTabBarDelegate {
public:
    static constexpr double kTopBarHeight = 44;
    void viewDidLoad() override;
    void videoTabBarItemClickedWithIndex(KXVideoTabBar& bar, int64_t index) override;

    std::shared_ptr<ui::View> topBar() const { return topBar_.lock(); }
    std::shared_ptr<ui::View> containerView() const { return containerView_.lock(); }
    std::shared_ptr<KXVideoTabBar> tabBar() const { return tabBar_.lock(); }
    const std::shared_ptr<KXVideoNewController>& newwVC() const { return newwVC_; }
    const std::shared_ptr<KXVideoHotController>& hotVC() const { return hotVC_; }

private:
    void setupUI();
    void configChildVC();

    std::weak_ptr<ui::View> topBar_, containerView_;
    std::weak_ptr<KXVideoTabBar> tabBar_;
    std::shared_ptr<KXVideoNewController> newwVC_;
    std::shared_ptr<KXVideoHotController> hotVC_;
};
