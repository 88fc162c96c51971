/*
 * Declares a controller that is also a container: its child list is the page stack, and
 * viewControllers() hands out that same list rather than a copy. The bar and its parts belong to
 * the controller and are shared by the pages, being refilled from the top page's navigation item
 * when the page changes. Changing an item does not by itself refresh them.
 */
#pragma once
// A stack of pages with a 44-point bar: push and pop (animated on the run loop's clock or
// at once), the top page's view below the bar, appearance callbacks for the pages that go
// and come.
#include "platform/ui/ViewController.h"

namespace ui {

class Button;
class Label;

class NavigationController : public ViewController {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kPushDuration = 0.35;
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);

    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc,
                                                                     bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    std::shared_ptr<ViewController> topViewController() const;

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // Null until loadView() has run, like the label and buttons below.
    std::shared_ptr<View> navigationBar() const { return bar_; }
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<Button> backButton() const { return backButton_; }
    std::shared_ptr<Button> rightButton() const { return rightButton_; }

    void loadView() override;

protected:
    std::vector<std::shared_ptr<ViewController>> visibleChildren() const override;

private:
    // forward slides the new page in from the right; removed lists pages still to be dropped from
    // the children.
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, bool forward, std::vector<std::shared_ptr<ViewController>> removed);
    void updateBar();
    Rect contentFrame() const;
    std::shared_ptr<View> bar_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<Button> rightButton_;
    bool barHidden_ = false;
    // True while a page slides; pushes and pops are ignored meanwhile.
    bool busy_ = false;
};

}  // namespace ui
