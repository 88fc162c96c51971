/*
 * Covers a view with a panel that shows one line of text per state and, in the network-error
 * state, answers a tap. The KXState helpers keep no pointer to the panel: they search the host's
 * subviews for it, so repeated shows reuse the same one. A tap on a cover made by
 * showNetworkErrorWithRetry first switches it to loading, then runs the caller's block.
 */
#include "app/ui/KXStateView.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

KXStateView::KXStateView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::rgb(235, 239, 245));
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto b = bounds();
    label_ = ui::Label::create({0, b.height() / 2 - 15, b.width(), 30});
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setFont(ui::Font::system(14));
    label_->setTextColor(ui::Color::lightGray());
    label_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    addSubview(label_);
    // No shared pointer to this view exists during construction, so the handler captures this.
    // Taps in the other states do nothing.
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) {
        if (state_ == kNetworkError && clickHandle) {
            // The call goes through a copy because the block may show another state, which
            // replaces clickHandle. Without the copy the running block would be destroyed along
            // with its captures.
            auto retry = clickHandle;  // the block may hide this view
            retry();
        }
    }));
    setState(kLoading);
}

const char* KXStateView::textFor(int state) {
    switch (state) {
        case kLoading: return "正在努力加载中...";
        case kEmpty: return "暂无数据";
        case kNetworkError: return "网络异常，点击重试";
        default: return "";
    }
}

void KXStateView::setState(int state) {
    state_ = state;
    label_->setText(textFor(state));
}

namespace KXState {

// Looks at direct subviews only and returns the first match.
std::shared_ptr<KXStateView> stateViewOf(const ui::View& view) {
    for (const auto& sub : view.subviews()) {
        if (auto state = std::dynamic_pointer_cast<KXStateView>(sub)) return state;
    }
    return nullptr;
}

std::shared_ptr<KXStateView> showStateViewWithState(ui::View& view, int state, std::function<void()> clickHandle) {
    auto stateView = stateViewOf(view);
    auto b = view.bounds();
    if (!stateView) {
        stateView = std::make_shared<KXStateView>(ui::Rect{0, 0, b.width(), b.height()});
        view.addSubview(stateView);
    } else {
        // The host may have been resized since the cover was added.
        stateView->setFrame({0, 0, b.width(), b.height()});
    }
    stateView->setState(state);
    // Replaced on every show, even by an empty block, so a retry from an earlier error does not
    // linger.
    stateView->clickHandle = std::move(clickHandle);
    stateView->setHidden(false);
    view.bringSubviewToFront(stateView);
    return stateView;
}

void hideStateView(ui::View& view) {
    if (auto stateView = stateViewOf(view)) {
        // The local shared pointer keeps the cover alive through the removal; the next show builds
        // a new one.
        stateView->setHidden(true);
        stateView->removeFromSuperview();
    }
}

void hideLoadingState(ui::View& view) {
    if (auto cover = stateViewOf(view); cover && cover->state() == KXStateView::kLoading) hideStateView(view);
}

std::shared_ptr<KXStateView> showNetworkErrorWithRetry(ui::View& view, std::function<void()> retry) {
    // The block is stored in the host's own subview, so a shared pointer to the host would form a
    // cycle and keep both alive.
    std::weak_ptr<ui::View> weak = view.weak_from_this();
    return showStateViewWithState(view, KXStateView::kNetworkError, [weak, retry = std::move(retry)] {
        // Loading goes up before retry runs, so a retry that finishes at once can still hide or
        // replace it. Retry runs even when the host is gone.
        if (auto v = weak.lock()) showStateViewWithState(*v, KXStateView::kLoading);
        if (retry) retry();
    });
}

std::shared_ptr<ui::View> noDataView(const ui::Rect& bounds, const std::string& text, bool center) {
    const double side = 80;
    auto none = ui::View::create({0, 0, bounds.width(), bounds.height()});
    none->setBackgroundColor(ui::Color::rgb(235, 239, 245));
    none->setIdentifier("noneView");
    // With a height of 600 the picture starts at 260 when centred and at 140 otherwise; the text
    // follows 95 below that.
    const double y = (bounds.height() - side) / 2 - (center ? 0 : bounds.height() / 5);
    auto image = ui::ImageView::create({(bounds.width() - side) / 2, y, side, side});
    image->setImage(ui::Image::named("icon_network_failed"));
    image->setContentMode(ui::ContentMode::ScaleAspectFit);
    none->addSubview(image);
    auto label = ui::Label::create({0, y + side + 15, bounds.width(), 30});
    label->setText(text);
    label->setFont(ui::Font::system(14));
    label->setTextColor(ui::Color::lightGray());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setIdentifier("noneText");
    none->addSubview(label);
    return none;
}

}  // namespace KXState
