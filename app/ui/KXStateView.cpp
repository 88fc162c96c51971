#include "app/ui/KXStateView.h"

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
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) {
        if (state_ == kNetworkError && clickHandle) {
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
        stateView->setFrame({0, 0, b.width(), b.height()});
    }
    stateView->setState(state);
    stateView->clickHandle = std::move(clickHandle);
    stateView->setHidden(false);
    view.bringSubviewToFront(stateView);
    return stateView;
}

void hideStateView(ui::View& view) {
    if (auto stateView = stateViewOf(view)) {
        stateView->setHidden(true);
        stateView->removeFromSuperview();
    }
}

void hideLoadingState(ui::View& view) {
    if (auto cover = stateViewOf(view); cover && cover->state() == KXStateView::kLoading) hideStateView(view);
}

std::shared_ptr<KXStateView> showNetworkErrorWithRetry(ui::View& view, std::function<void()> retry) {
    std::weak_ptr<ui::View> weak = view.weak_from_this();
    return showStateViewWithState(view, KXStateView::kNetworkError, [weak, retry = std::move(retry)] {
        if (auto v = weak.lock()) showStateViewWithState(*v, KXStateView::kLoading);
        if (retry) retry();
    });
}

}  // namespace KXState
