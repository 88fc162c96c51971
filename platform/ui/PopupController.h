#pragma once
// A page stack shown in a rounded panel over a dimmed screen. The panel takes the top
// page's contentSizeInPopup (its landscape size in landscape when set) plus a 44-point bar
// unless the bar is hidden. Presented over full screen by the controller it opens from.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace ui {

class PopupController : public std::enable_shared_from_this<PopupController> {
public:
    static constexpr double kBarHeight = 44;
    explicit PopupController(std::shared_ptr<ViewController> root);
    ~PopupController();
    static std::shared_ptr<PopupController> create(std::shared_ptr<ViewController> root) {
        return std::make_shared<PopupController>(std::move(root));
    }

    // While shown, the presented page keeps the popup alive (create it with make_shared).
    void presentInViewController(const std::shared_ptr<ViewController>& presenter, std::function<void()> done = {});
    void dismiss(std::function<void()> done = {});
    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    void popViewController(bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    bool isPresented() const { return presented_ && !host_.expired(); }
    // The popup presented last that is still up, or null.
    static std::shared_ptr<PopupController> topmost();

    bool navigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool h);
    double cornerRadius() const;
    void setCornerRadius(double r);
    const std::shared_ptr<View>& containerView() const { return container_; }
    const std::shared_ptr<View>& backgroundView() const { return background_; }
    const std::shared_ptr<View>& navigationBar() const { return bar_; }
    const std::shared_ptr<Label>& titleLabel() const { return title_; }
    const std::shared_ptr<Button>& backButton() const { return back_; }
    const std::shared_ptr<Button>& rightButton() const { return right_; }

    // Places the panel for the top page (also after rotation).
    void layoutContainer();

private:
    class Host;
    void show(const std::shared_ptr<ViewController>& vc, const std::shared_ptr<ViewController>& old);
    std::shared_ptr<Host> ownHost_;  // the page while not presented
    std::weak_ptr<Host> host_;
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<View> background_, container_, bar_, content_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Button> back_, right_;
    bool barHidden_ = false;
    bool presented_ = false;
};

}  // namespace ui
