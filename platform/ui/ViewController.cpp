/*
 * Loads a page's view on demand and runs its appearance callbacks, modal transitions and child
 * list. An appearance change is a begin/end pair on appearState_: begin sends the will callback,
 * end the did callback, and both pass to the visible children. A present or dismiss begins those
 * changes, moves the view by a custom animator, a built-in slide or at once, and settles in
 * finishPresent or finishDismiss. presented_ and children_ own their controllers, while
 * presenting_ is weak and parent_ raw. Presenting, dismissing and leaving a parent use
 * shared_from_this, so a shared_ptr must already own the controller.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

// Shared by the built-in slide in and slide out; a custom animator is not given it.
static const double kPresentDuration = 0.3;

std::shared_ptr<View> TransitionContext::fromView() const {
    return fromViewController ? fromViewController->view() : nullptr;
}
std::shared_ptr<View> TransitionContext::toView() const { return toViewController ? toViewController->view() : nullptr; }

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The view can outlive its controller or belong to another by now, so the back pointer is
    // cleared only while it still names this one.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    // Children held elsewhere live on, and their raw parent_ would dangle.
    for (auto& c : children_) c->parent_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        // A loadView override may return without setting a view.
        if (!view_) setView(View::create(Screen::main().bounds()));
        // view_ is set by now, so viewDidLoad may call view() freely. An override of loadView may
        // not do so before setView: view_ is still null and loading would start again.
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
    // Done before the move, after which view_ no longer reaches the old view. A null v unloads the
    // view, and the next view() call loads a new one.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(v);
    if (view_) view_->controller_ = this;
}

void ViewController::loadView() { setView(View::create(Screen::main().bounds())); }

void ViewController::setTitle(const std::string& t) {
    title_ = t;
    navigationItem().title = t;
}

NavigationItem& ViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_unique<NavigationItem>();
    return *navigationItem_;
}

// --- appearance

std::vector<std::shared_ptr<ViewController>> ViewController::visibleChildren() const {
    std::vector<std::shared_ptr<ViewController>> out;
    // Reads c->view_ instead of calling view(), so the check never loads a child's view.
    for (auto& c : children_)
        if (c->isViewLoaded() && view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    AppearState want = appearing ? Appearing : Disappearing;
    // A repeat in the same direction is dropped, but a reversal passes: in Appearing, a call with
    // appearing false moves to Disappearing, and viewDidAppear is never sent for the cut-off half.
    if (appearState_ == want || appearState_ == (appearing ? Appeared : Disappeared)) return;
    appearState_ = want;
    transitionAnimated_ = animated;
    // Loads the view before the will callback; without one, visibleChildren() would also come back
    // empty.
    view();
    if (appearing) viewWillAppear(animated);
    else viewWillDisappear(animated);
    // The list is a copy with strong references, so a callback may add or remove children during
    // the loop.
    for (auto& c : visibleChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearState_ != Appearing && appearState_ != Disappearing) return;
    bool appearing = appearState_ == Appearing;
    appearState_ = appearing ? Appeared : Disappeared;
    if (appearing) viewDidAppear(transitionAnimated_);
    else viewDidDisappear(transitionAnimated_);
    // Worked out afresh, so it can differ from the list used at begin. A child that had no begin
    // is not in a transition state and returns at once.
    for (auto& c : visibleChildren()) c->endAppearanceTransition();
}

// --- presentation

static std::shared_ptr<View> hostViewFor(ViewController& presenter) {
    // Inside a window the host is that window, so the presented view covers more than the
    // presenter's own area.
    View* v = presenter.view().get();
    if (Window* w = v->window()) return w->shared_from_this();
    return v->rootView()->shared_from_this();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc || vc.get() == this) return;
    // An ignored present never calls its completion.
    if (presented_ || inTransition_) {
        base::log(base::LogLevel::Warning, "ui: present ignored, a controller is already presented");
        return;
    }
    if (vc->presentingViewController()) {
        base::log(base::LogLevel::Warning, "ui: present ignored, the controller is already presented");
        return;
    }
    auto self = shared_from_this();
    // The links and the flag are set before any callback runs. A present on this controller from
    // viewWillAppear is then ignored, and a dismiss is kept for later.
    presented_ = vc;
    vc->presenting_ = self;
    inTransition_ = true;
    // Only these two styles make the presenter disappear; under the others it stays appeared.
    bool covers = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen ||
                  vc->modalPresentationStyle == ModalPresentationStyle::FormSheet;
    auto host = hostViewFor(*this);
    vc->beginAppearanceTransition(true, animated);
    if (covers && isAppeared()) beginAppearanceTransition(false, animated);
    auto animator = vc->transitioningDelegate.lock()
                        ? vc->transitioningDelegate.lock()->animationControllerForPresented(*vc, *this)
                        : nullptr;
    if (animator) {
        auto ctx = std::make_shared<TransitionContext>();
        ctx->containerView = host;
        ctx->fromViewController = self;
        ctx->toViewController = vc;
        ctx->animated = animated;
        ctx->presenting = true;
        // The context owns this callback and the callback owns the context, which keeps it alive
        // while the animator runs. completeTransition moves the callback out and so ends the
        // cycle; until it is called, inTransition_ stays true.
        ctx->onComplete = [self, vc, animated, completion, ctx](bool) { self->finishPresent(vc, animated, completion); };
        animator->animateTransition(*ctx);
        return;
    }
    auto v = vc->view();
    Rect target = host->bounds();
    if (vc->modalPresentationStyle == ModalPresentationStyle::FormSheet) {
        // Centres a 540 by 620 sheet: in a 1024 by 768 host the origin is (242, 74).
        target = Rect{(target.width() - 540) / 2, (target.height() - 620) / 2, 540, 620};
    }
    host->addSubview(v);
    if (!animated) {
        v->setFrame(target);
        // Without animation the completion runs before presentViewController returns.
        finishPresent(vc, animated, std::move(completion));
        return;
    }
    // Sets the start of the slide, one host height below the target: in a host 768 high, a target
    // at y 0 starts at y 768.
    Animator::performWithoutAnimation([&] { v->setFrame(target.offsetBy(0, host->bounds().height())); });
    Animator::animate(kPresentDuration, 0, AnimationOptionCurveEaseOut, [&] { v->setFrame(target); },
                      [self, vc, animated, completion](bool) { self->finishPresent(vc, animated, completion); });
}

void ViewController::finishPresent(const std::shared_ptr<ViewController>& vc, bool, std::function<void()> completion) {
    inTransition_ = false;
    // A custom animator may finish without having placed the view anywhere.
    if (vc->view()->superviewRaw() == nullptr) hostViewFor(*this)->addSubview(vc->view());
    vc->endAppearanceTransition();
    if (appearState_ == Disappearing) endAppearanceTransition();
    if (completion) completion();
    if (auto pending = std::move(pendingDismiss_)) {
        // Moving from an optional leaves it holding a value. Without the reset, a dismiss asked
        // for during a later present would be dropped, and this stale one run instead.
        pendingDismiss_.reset();
        // The completion above may already have dismissed vc or presented something else.
        if (presented_ == vc) dismissViewController(pending->animated, std::move(pending->completion));
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (!presented_) {
        // With neither a presented nor a presenting controller, nothing happens and the completion
        // is not called.
        if (auto p = presentingViewController()) p->dismissViewController(animated, std::move(completion));
        return;
    }
    // One request is kept at most; the completion of a dropped one is not called.
    if (inTransition_) {
        // Still presenting (a page left before its fade-in ended): dismiss right after, or the
        // page would stay up for good. A dismiss already under way needs nothing more.
        if (!pendingDismiss_ && !dismissing_) pendingDismiss_ = PendingDismiss{animated, std::move(completion)};
        return;
    }
    auto self = shared_from_this();
    // Keeps the controller alive after finishDismiss clears presented_.
    auto vc = presented_;
    // Anything the presented controller presented goes first, without animation.
    if (vc->presented_) vc->dismissViewController(false);
    inTransition_ = true;
    dismissing_ = true;
    bool covers = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen ||
                  vc->modalPresentationStyle == ModalPresentationStyle::FormSheet;
    vc->beginAppearanceTransition(false, animated);
    // A presenter that never disappeared, as under OverFullScreen, needs no callbacks, and one
    // whose view is outside a window is not appearing.
    if (covers && appearState_ == Disappeared && (view_ && view_->window())) beginAppearanceTransition(true, animated);
    auto animator = vc->transitioningDelegate.lock()
                        ? vc->transitioningDelegate.lock()->animationControllerForDismissed(*vc)
                        : nullptr;
    if (animator) {
        auto ctx = std::make_shared<TransitionContext>();
        ctx->containerView = vc->view()->superview();
        ctx->fromViewController = vc;
        ctx->toViewController = self;
        ctx->animated = animated;
        ctx->presenting = false;
        ctx->onComplete = [self, vc, completion, ctx](bool) { self->finishDismiss(vc, completion); };
        animator->animateTransition(*ctx);
        return;
    }
    if (!animated) {
        finishDismiss(vc, std::move(completion));
        return;
    }
    auto v = vc->view();
    // Moving down by the host's height clears the lower edge: a sheet at y 74 in a host 768 high
    // ends at y 842.
    double h = v->superviewRaw() ? v->superviewRaw()->bounds().height() : v->bounds().height();
    Rect f = v->frame();
    Animator::animate(kPresentDuration, 0, AnimationOptionCurveEaseIn, [&] { v->setFrame(f.offsetBy(0, h)); },
                      [self, vc, completion](bool) { self->finishDismiss(vc, completion); });
}

void ViewController::finishDismiss(const std::shared_ptr<ViewController>& vc, std::function<void()> completion) {
    inTransition_ = false;
    dismissing_ = false;
    // Asking isViewLoaded first avoids loading a view just to remove it.
    if (vc->isViewLoaded()) vc->view()->removeFromSuperview();
    vc->endAppearanceTransition();
    if (appearState_ == Appearing) endAppearanceTransition();
    // The links go after the did callbacks but before the completion. The completion can therefore
    // present the next controller from here, while a present from viewDidDisappear still finds
    // presented_ set and is ignored.
    vc->presenting_.reset();
    presented_.reset();
    if (completion) completion();
}

// --- containment

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Only the controller tree changes here; placing the child's view is left to the caller.
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
    // Copied once. If the parent's pointer is set later, popupController() still finds it by
    // walking up.
    child->popup_ = popup_;
}

void ViewController::removeFromParentViewController() {
    ViewController* p = parent_;
    if (!p) return;
    // The parent's list may hold the last reference, and the callback below still needs this
    // object.
    auto keep = shared_from_this();
    auto& list = p->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller gets the one around it, not itself;
    // popupController() starts at this controller.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

PopupController* ViewController::popupController() const {
    for (const ViewController* p = this; p; p = p->parent_)
        if (p->popup_) return p->popup_;
    return nullptr;
}

}  // namespace ui
