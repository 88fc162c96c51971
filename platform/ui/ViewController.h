#pragma once
// A page: owns a view loaded on first use (loadView, then viewDidLoad), hears will/did
// appear and disappear, presents and dismisses other controllers (animated on the run
// loop's clock, or at once) and holds child controllers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class NavigationController;
class PopupController;
class ViewController;
class NavigationItem;

enum class ModalPresentationStyle { FullScreen, OverFullScreen, Custom, OverCurrentContext, FormSheet };

// Handed to a custom transition: put toView into containerView, animate, then complete.
class TransitionContext {
public:
    std::shared_ptr<View> containerView;
    std::shared_ptr<ViewController> fromViewController;
    std::shared_ptr<ViewController> toViewController;
    bool animated = true;
    bool presenting = true;
    std::function<void(bool)> onComplete;
    std::shared_ptr<View> fromView() const;
    std::shared_ptr<View> toView() const;
    void completeTransition(bool finished) {
        if (auto f = std::move(onComplete)) f(finished);
    }
};

class AnimatedTransitioning {
public:
    virtual ~AnimatedTransitioning() = default;
    virtual double transitionDuration(const TransitionContext&) { return 0.3; }
    virtual void animateTransition(TransitionContext& context) = 0;
};

class TransitioningDelegate {
public:
    virtual ~TransitioningDelegate() = default;
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForPresented(ViewController& /*presented*/,
                                                                                    ViewController& /*presenting*/) {
        return nullptr;
    }
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForDismissed(ViewController& /*dismissed*/) {
        return nullptr;
    }
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- the view
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> v);
    // Default: a plain view as large as the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // True between did-appear and will-disappear.
    bool isAppeared() const { return appearState_ == Appeared; }

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& t);
    NavigationItem& navigationItem();

    // --- presentation
    void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = {});
    // On the presenter: dismisses what it presented. On a presented controller: itself.
    // Asked while the present is still animating, it runs once the present has finished.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    std::weak_ptr<TransitioningDelegate> transitioningDelegate;

    // --- containment
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    ViewController* parentViewController() const { return parent_; }
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    NavigationController* navigationController() const;
    PopupController* popupController() const;

    // --- sizes and orientation
    Size contentSizeInPopup;
    Size landscapeContentSizeInPopup;
    virtual bool shouldAutorotate() const { return true; }
    virtual bool prefersStatusBarHidden() const { return false; }

    // Appearance forwarding (containers call these on the children they show).
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

protected:
    // The children whose appearance follows this controller's (default: those whose views
    // are inside this controller's view).
    virtual std::vector<std::shared_ptr<ViewController>> visibleChildren() const;

private:
    friend class PopupController;
    enum AppearState { Disappeared, Appearing, Appeared, Disappearing };
    void finishPresent(const std::shared_ptr<ViewController>& vc, bool animated, std::function<void()> completion);
    void finishDismiss(const std::shared_ptr<ViewController>& vc, std::function<void()> completion);
    std::shared_ptr<View> view_;
    std::string title_;
    std::unique_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::vector<std::shared_ptr<ViewController>> children_;
    ViewController* parent_ = nullptr;
    PopupController* popup_ = nullptr;
    AppearState appearState_ = Disappeared;
    bool transitionAnimated_ = false;
    bool inTransition_ = false;
    bool dismissing_ = false;  // the transition in flight is a dismiss
    // A dismiss asked for while the present was in flight.
    struct PendingDismiss {
        bool animated = false;
        std::function<void()> completion;
    };
    std::optional<PendingDismiss> pendingDismiss_;
};

}  // namespace ui
