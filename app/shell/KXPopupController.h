#pragma once
// A popup: a stack of pages in a rounded container centred over a dimmed screen. Each page
// sets its size with contentSizeInPopup (450 × 450 when it does not).
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

class KXPopupController : public ui::ViewController {
public:
    static constexpr double kDefaultSide = 450;

    explicit KXPopupController(std::shared_ptr<ui::ViewController> root);
    static std::shared_ptr<KXPopupController> create(std::shared_ptr<ui::ViewController> root);

    void setCornerRadius(double radius);
    double cornerRadius() const;
    const std::shared_ptr<ui::View>& containerView() const { return container_; }
    const std::shared_ptr<ui::View>& backgroundView() const { return background_; }

    void pushViewController(std::shared_ptr<ui::ViewController> page);
    void popViewController();
    std::shared_ptr<ui::ViewController> topViewController() const;
    const std::vector<std::shared_ptr<ui::ViewController>>& pages() const { return pages_; }

    // Presents over the current (top-most presented) controller of the key window. False
    // when there is nothing to present over.
    bool presentOverCurrent(bool animated = true);
    static std::shared_ptr<ui::ViewController> currentViewController();

    void loadView() override;

private:
    void showTop();
    std::vector<std::shared_ptr<ui::ViewController>> pages_;
    std::shared_ptr<ui::View> background_;
    std::shared_ptr<ui::View> container_;
    double cornerRadius_ = 0;
};
