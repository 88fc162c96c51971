/*
 * Covers a view with one centred line of text and turns a tap into a retry when the state is a
 * network failure. The functions in KXBrowseState keep no record of covers: of() searches the
 * view's direct subviews, show() reuses what it finds or adds a new cover, and hide() takes it out
 * again.
 */
#include "browse/KXBrowseStateView.h"

#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {
constexpr const char* kIdentifier = "browseStateView";
}

KXBrowseStateView::KXBrowseStateView(const ui::Rect& frame) : ui::View(frame) {
    setIdentifier(kIdentifier);
    setBackgroundColor(ui::Color::rgb(235, 239, 245));
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // A 30-point line centred vertically: in a frame 200 high it runs from 85 to 115, and the
    // flexible margins keep it centred on resize.
    label_ = ui::Label::create({0, frame.height() / 2 - 15, frame.width(), 30});
    label_->setFont(ui::Font::system(14));
    label_->setTextColor(ui::Color::rgb(143, 143, 143));
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    addSubview(label_);
    // Has to follow the creation of label_, because setState writes into it.
    setState(kLoading);
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tapped(); }));
}

const char* KXBrowseStateView::textFor(int state) {
    switch (state) {
        case kLoading: return "正在努力加载中...";
        case kEmpty: return "暂无数据";
        case kNetworkError: return "网络异常，点击重试";
        default: return "";
    }
}

void KXBrowseStateView::setState(int state) {
    state_ = state;
    label_->setText(textFor(state));
}

void KXBrowseStateView::tapped() {
    if (state_ != kNetworkError || !clickHandle) return;
    // A retry that calls show() on the same view assigns clickHandle, which would destroy the
    // running closure if the member itself were called.
    auto handle = clickHandle;  // the handle may replace itself
    handle();
}

namespace KXBrowseState {

std::shared_ptr<KXBrowseStateView> of(const ui::View& view) {
    for (const auto& sub : view.subviews()) {
        if (auto s = std::dynamic_pointer_cast<KXBrowseStateView>(sub)) return s;
    }
    return nullptr;
}

std::shared_ptr<KXBrowseStateView> show(ui::View& view, int state, std::function<void()> clickHandle) {
    auto cover = of(view);
    if (!cover) {
        auto b = view.bounds();
        cover = std::make_shared<KXBrowseStateView>(ui::Rect{0, 0, b.width(), b.height()});
        view.addSubview(cover);
    }
    cover->setHidden(false);
    cover->setState(state);
    // Replaced on each show, so a call without a handle drops the earlier retry.
    cover->clickHandle = std::move(clickHandle);
    view.bringSubviewToFront(cover);
    return cover;
}

void hide(ui::View& view) {
    if (auto cover = of(view)) {
        cover->setHidden(true);
        cover->removeFromSuperview();
    }
}

}  // namespace KXBrowseState
