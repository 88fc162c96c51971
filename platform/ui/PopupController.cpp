/*
 * Shows a stack of pages inside a panel that sits in the view of a full-screen host page. Pushing
 * and popping edit stack_ and then call show(), which swaps the page view in content_ and sizes
 * the panel through layoutContainer(). Ownership turns around with presentation: before it the
 * popup owns the host through ownHost_, during it the host owns the popup through owner, and host_
 * reaches the host weakly in both cases. Stacked pages also have a plain pointer back to the
 * popup, which is cleared when the page is popped or the popup goes.
 */
#include "platform/ui/PopupController.h"

#include "platform/ui/Application.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"

namespace ui {

// The presented page: while it is shown it owns the popup, so the popup lives exactly as long
// as its page is presented, however that ends (its own dismiss, or a page below it going).
class PopupController::Host : public ViewController {
public:
    std::shared_ptr<PopupController> owner;
};

PopupController::PopupController(std::shared_ptr<ViewController> root) {
    ownHost_ = std::make_shared<Host>();
    host_ = ownHost_;
    ownHost_->modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
    // Asking for the view loads it, so its bounds are ready to size the dimmed background.
    auto v = ownHost_->view();
    background_ = View::create(v->bounds());
    background_->setBackgroundColor(Color::black().withAlpha(0.5));
    background_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    container_ = View::create();
    container_->setBackgroundColor(Color::whiteColor());
    container_->layer().cornerRadius = 4;
    container_->setClipsToBounds(true);
    bar_ = View::create();
    bar_->setBackgroundColor(Color::whiteColor());
    title_ = Label::create();
    title_->setTextAlignment(TextAlignment::Center);
    title_->setFont(Font::boldSystem(17));
    back_ = Button::create(ButtonType::Custom);
    back_->setTitleColor(Color::rgb(0, 122, 255));
    back_->addTarget(TouchUpInside, [this] { popViewController(true); });
    right_ = Button::create(ButtonType::Custom);
    right_->setTitleColor(Color::rgb(0, 122, 255));
    right_->addTarget(TouchUpInside, [this] {
        auto top = topViewController();
        if (top && top->navigationItem().rightBarButtonItem && top->navigationItem().rightBarButtonItem->action)
            top->navigationItem().rightBarButtonItem->action();
    });
    content_ = View::create();
    bar_->addSubview(title_);
    bar_->addSubview(back_);
    bar_->addSubview(right_);
    container_->addSubview(content_);
    container_->addSubview(bar_);
    v->addSubview(background_);
    v->addSubview(container_);
    if (root) {
        stack_.push_back(root);
        ownHost_->addChildViewController(root);
        root->popup_ = this;
    }
}

namespace {
// Presented popups, oldest first (the desktop window's Escape closes the last).
std::vector<std::weak_ptr<PopupController>>& shownPopups() {
    static std::vector<std::weak_ptr<PopupController>> popups;
    return popups;
}
}  // namespace

PopupController::~PopupController() {
    // Pages may outlive the popup, so their back pointers must not be left dangling.
    for (auto& vc : stack_) vc->popup_ = nullptr;
}

double PopupController::cornerRadius() const { return container_->layer().cornerRadius; }
void PopupController::setCornerRadius(double r) { container_->layer().cornerRadius = r; }

std::shared_ptr<ViewController> PopupController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

void PopupController::setNavigationBarHidden(bool h) {
    barHidden_ = h;
    layoutContainer();
}

void PopupController::layoutContainer() {
    auto top = topViewController();
    Size s = top ? top->contentSizeInPopup : Size{};
    // A landscape width of 0 means none was set, and the ordinary size is kept.
    if (top && isLandscape(Application::shared().statusBarOrientation()) && top->landscapeContentSizeInPopup.width > 0)
        s = top->landscapeContentSizeInPopup;
    double bar = barHidden_ ? 0 : kBarHeight;
    auto host = host_.lock();
    if (!host) return;
    Rect b = host->view()->bounds();
    // Centred with the bar included: 300 by 200 in 400 by 800 bounds gives x 50, y 278 and a
    // height of 244.
    container_->setFrame({(b.width() - s.width) / 2, (b.height() - s.height - bar) / 2, s.width, s.height + bar});
    bar_->setHidden(barHidden_);
    bar_->setFrame({0, 0, s.width, bar});
    title_->setFrame({60, 0, std::max(0.0, s.width - 120), bar});
    back_->setFrame({0, 0, 60, bar});
    right_->setFrame({s.width - 90, 0, 90, bar});
    content_->setFrame({0, bar, s.width, s.height});
    if (top) top->view()->setFrame(content_->bounds());
    title_->setText(top ? top->title() : "");
    back_->setTitle("返回");
    back_->setHidden(stack_.size() < 2);
    auto item = top ? top->navigationItem().rightBarButtonItem : nullptr;
    right_->setHidden(!item);
    right_->setTitle(item ? item->title : "");
}

void PopupController::show(const std::shared_ptr<ViewController>& vc, const std::shared_ptr<ViewController>& old) {
    // Before presentation the page is only placed; callbacks are for a popup already on screen.
    bool shown = presented_;
    vc->view();
    if (shown && old) old->beginAppearanceTransition(false, false);
    if (shown) vc->beginAppearanceTransition(true, false);
    // The views are swapped between the begin and end callbacks, as in a transition without
    // animation.
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    content_->addSubview(vc->view());
    layoutContainer();
    if (shown && old) old->endAppearanceTransition();
    if (shown) vc->endAppearanceTransition();
}

void PopupController::presentInViewController(const std::shared_ptr<ViewController>& presenter,
                                              std::function<void()> done) {
    auto host = ownHost_;
    if (!presenter || presented_ || stack_.empty() || !host) return;
    auto self = weak_from_this().lock();
    show(stack_.back(), nullptr);
    host->owner = self;
    // Both pointers at once would form a cycle that keeps host and popup alive, so the popup lets
    // go of its own.
    ownHost_.reset();
    presenter->presentViewController(host, false, [this, done] {
        presented_ = true;
        shownPopups().push_back(weak_from_this());
        if (done) done();
    });
    if (!host->presentingViewController()) {
        // Refused: the popup keeps its page.
        host->owner.reset();
        ownHost_ = host;
    }
}

std::shared_ptr<PopupController> PopupController::topmost() {
    auto& shown = shownPopups();
    // Entries are dropped here rather than in dismiss(), so popups that ended in other ways are
    // cleared on the next call too.
    std::erase_if(shown, [](const std::weak_ptr<PopupController>& p) {
        auto popup = p.lock();
        return !popup || !popup->isPresented();
    });
    return shown.empty() ? nullptr : shown.back().lock();
}

void PopupController::dismiss(std::function<void()> done) {
    auto host = host_.lock();
    if (!presented_ || !host) return;
    // Cleared first, so a second dismiss() returns early and isPresented() is already false during
    // the callbacks.
    presented_ = false;
    // owner may be the last reference; keep holds the popup until this method returns.
    auto keep = shared_from_this();
    ownHost_ = host;
    host->owner.reset();
    host->dismissViewController(false, [done] {
        if (done) done();
    });
}

void PopupController::pushViewController(std::shared_ptr<ViewController> vc, bool) {
    if (!vc) return;
    auto old = topViewController();
    // Goes on the stack before show(), because layoutContainer() sizes the panel for the stack's
    // top page.
    stack_.push_back(vc);
    if (auto host = host_.lock()) host->addChildViewController(vc);
    vc->popup_ = this;
    show(vc, old);
}

void PopupController::popViewController(bool) {
    if (stack_.size() < 2) return;
    auto old = stack_.back();
    stack_.pop_back();
    // old stays a child of the host until its view is gone and its callbacks are sent.
    show(stack_.back(), old);
    old->removeFromParentViewController();
    old->popup_ = nullptr;
}

}  // namespace ui
