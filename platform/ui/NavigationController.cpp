/*
 * Runs a stack of pages whose order is the child controller list, the last child being the page on
 * screen. Pushes, pops and whole-stack changes edit that list and then usually hand over to
 * transition(), which swaps the page views, sends the appearance callbacks and refreshes the bar.
 * Until the controller's own view is loaded only the list changes, and loadView() later picks up
 * whatever page is on top. An animated transition sets busy_, which makes pushes and pops do
 * nothing until its finish step clears it.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"

namespace ui {

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) addChildViewController(root);
}

void NavigationController::loadView() {
    auto v = View::create(Screen::main().bounds());
    setView(v);
    bar_ = View::create({0, 0, v->bounds().width(), kBarHeight});
    bar_->setBackgroundColor(Color::whiteColor());
    bar_->setAutoresizingMask(FlexibleWidth);
    titleLabel_ = Label::create({60, 0, v->bounds().width() - 120, kBarHeight});
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::boldSystem(17));
    titleLabel_->setAutoresizingMask(FlexibleWidth);
    backButton_ = Button::create(Rect{0, 0, 60, kBarHeight});
    backButton_->setTitleColor(Color::rgb(0, 122, 255));
    backButton_->addTarget(TouchUpInside, [this] { popViewController(true); });
    rightButton_ = Button::create(Rect{v->bounds().width() - 90, 0, 90, kBarHeight});
    rightButton_->setAutoresizingMask(FlexibleLeftMargin);
    rightButton_->setTitleColor(Color::rgb(0, 122, 255));
    rightButton_->addTarget(TouchUpInside, [this] {
        auto top = topViewController();
        if (top && top->navigationItem().rightBarButtonItem && top->navigationItem().rightBarButtonItem->action)
            top->navigationItem().rightBarButtonItem->action();
    });
    bar_->addSubview(titleLabel_);
    bar_->addSubview(backButton_);
    bar_->addSubview(rightButton_);
    v->addSubview(bar_);
    // A page pushed before this view existed has not been placed in it yet; index 0 puts it
    // beneath the bar.
    if (auto top = topViewController()) {
        top->view()->setFrame(contentFrame());
        v->insertSubview(top->view(), 0);
    }
    updateBar();
}

Rect NavigationController::contentFrame() const {
    // With a 390 by 844 view and the bar shown this gives {0, 44, 390, 800}; hiding the bar gives
    // the full bounds.
    Rect b = isViewLoaded() ? const_cast<NavigationController*>(this)->view()->bounds() : Screen::main().bounds();
    double top = barHidden_ ? 0 : kBarHeight;
    return {0, top, b.width(), b.height() - top};
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    auto& c = childViewControllers();
    return c.empty() ? nullptr : c.back();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::visibleChildren() const {
    auto top = topViewController();
    if (!top) return {};
    return {top};
}

void NavigationController::updateBar() {
    if (!bar_) return;
    auto top = topViewController();
    bar_->setHidden(barHidden_);
    // An item title wins over the controller's own title; an empty one falls back to it.
    titleLabel_->setText(top ? (top->navigationItem().title.empty() ? top->title() : top->navigationItem().title) : "");
    bool canGoBack = childViewControllers().size() > 1 && top && !top->navigationItem().hidesBackButton;
    auto left = top ? top->navigationItem().leftBarButtonItem : nullptr;
    backButton_->setHidden(!canGoBack && !left);
    backButton_->setTitle(left ? left->title : "返回");
    auto right = top ? top->navigationItem().rightBarButtonItem : nullptr;
    rightButton_->setHidden(!right);
    rightButton_->setTitle(right ? right->title : "");
    rightButton_->setImage(right ? right->image : nullptr);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    // The flag is enough here, since loadView() reads it through contentFrame() and updateBar().
    if (!isViewLoaded()) return;
    if (auto top = topViewController()) top->view()->setFrame(contentFrame());
    updateBar();
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated, bool forward,
                                      std::vector<std::shared_ptr<ViewController>> removed) {
    // Appearance callbacks are sent only when this controller is itself on screen; otherwise the
    // pages are swapped silently.
    bool shown = isAppeared() || (isViewLoaded() && view()->window());
    if (!isViewLoaded()) {
        for (auto& r : removed) r->removeFromParentViewController();
        return;
    }
    auto v = view();
    if (to) to->view();  // loads before anything disappears
    if (shown && from) from->beginAppearanceTransition(false, animated);
    if (shown && to) to->beginAppearanceTransition(true, animated);
    Rect f = contentFrame();
    if (to) {
        to->view()->setFrame(f);
        // Goes below the bar, so a sliding page does not cover it.
        v->insertSubviewBelow(to->view(), bar_);
    }
    updateBar();
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Shared pointers are captured by value so the controller and both pages outlive the
    // animation, even though a popped page has already left the child list.
    auto finish = [self, from, to, removed, shown](bool) {
        if (from && from != to && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (shown && from) from->endAppearanceTransition();
        if (shown && to) to->endAppearanceTransition();
        for (auto& r : removed) r->removeFromParentViewController();
        self->busy_ = false;
    };
    // Without two pages there is nothing to slide, so the end callbacks go out at once and busy_
    // is not raised.
    if (!animated || !from || !to) {
        finish(true);
        return;
    }
    busy_ = true;
    double w = f.width();
    // The incoming page must start off screen without being animated there. At width 390 a push
    // places it at x = 390 and moves the old page to -130; a pop places it at -390 and moves the
    // old page to 390.
    Animator::performWithoutAnimation([&] { to->view()->setFrame(f.offsetBy(forward ? w : -w, 0)); });
    Animator::animate(kPushDuration, 0, AnimationOptionCurveEaseInOut, [&] {
        to->view()->setFrame(f);
        from->view()->setFrame(f.offsetBy(forward ? -w / 3 : w, 0));
    }, finish);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc || busy_) return;
    auto& c = childViewControllers();
    if (std::find(c.begin(), c.end(), vc) != c.end()) return;
    // Read before the child is added, since afterwards the top is already vc.
    auto from = topViewController();
    addChildViewController(vc);
    vc->didMoveToParentViewController(this);
    transition(from, vc, animated, true, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (busy_ || childViewControllers().size() < 2) return nullptr;
    auto top = topViewController();
    auto below = childViewControllers()[childViewControllers().size() - 2];
    top->willMoveToParentViewController(nullptr);
    // Leaves the list before the transition so that updateBar() already describes the page below;
    // the local top keeps the popped page alive.
    top->removeFromParentViewController();
    transition(top, below, animated, false, {});
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    // A copy, because removing children below changes the list that the iterators would point
    // into.
    auto c = childViewControllers();
    auto it = std::find(c.begin(), c.end(), vc);
    if (busy_ || it == c.end() || it + 1 == c.end()) return {};
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, c.end());
    auto top = c.back();
    for (auto& r : removed) {
        r->willMoveToParentViewController(nullptr);
        r->removeFromParentViewController();
    }
    transition(top, vc, animated, false, {});
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (childViewControllers().empty()) return {};
    return popToViewController(childViewControllers().front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& c : childViewControllers())
        if (std::find(vcs.begin(), vcs.end(), c) == vcs.end()) removed.push_back(c);
    for (auto& vc : vcs) addChildViewController(vc);
    auto to = vcs.empty() ? nullptr : vcs.back();
    // The visible page stays, so no transition or callbacks are needed, only the bar, whose back
    // button depends on the depth.
    if (from == to) {
        for (auto& r : removed) r->removeFromParentViewController();
        updateBar();
        return;
    }
    // With a loaded view, dropped pages stay children until finish, so they leave after the
    // disappearance callbacks.
    transition(from, to, animated, true, removed);
}

}  // namespace ui
