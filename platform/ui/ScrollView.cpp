/*
 * Turns pan gestures and programmatic moves into changes of the bounds origin. Both go through
 * applyOffset, which stores the offset, lets subclasses place their content, then informs the
 * header, the footer and the delegate in that order. When a drag ends, a resting offset is worked
 * out and applied in one step, with the deceleration callbacks sent around it. Callbacks can run
 * page code, so the paths that call them hold a reference to the view.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/RefreshControl.h"

namespace ui {

ScrollView::ScrollView() {
    setClipsToBounds(true);
    // Captures a plain this because the view owns the recognizer; a shared pointer here would form
    // a cycle.
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
        handlePan(static_cast<PanGestureRecognizer&>(g));
    });
    addGestureRecognizer(pan_);
}

ScrollView::ScrollView(const Rect& frame) : ScrollView() { setFrame(frame); }
ScrollView::~ScrollView() = default;
std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame) { return std::make_shared<ScrollView>(frame); }

void ScrollView::setContentSize(Size s) {
    contentSize_ = s;
    if (footer_) footer_->scrollViewContentSizeChanged(*this);
}

void ScrollView::setContentInset(const EdgeInsets& e) {
    contentInset_ = e;
    // The offset itself is left alone; subclasses only get the chance to place their content
    // again.
    contentOffsetChanged();
}

void ScrollView::setScrollEnabled(bool on) {
    scrollEnabled_ = on;
    pan_->setEnabled(on);
}

Point ScrollView::minContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maxContentOffset() const {
    Point mn = minContentOffset();
    double mx = contentSize_.width + contentInset_.right - bounds().width();
    double my = contentSize_.height + contentInset_.bottom - bounds().height();
    // Content smaller than the view would give a maximum below the minimum, which std::clamp does
    // not allow. A 300 high content in a 500 high view with a top inset of 20 gives -200, raised
    // to -20, so it rests at the top.
    return {std::max(mn.x, mx), std::max(mn.y, my)};
}

Point ScrollView::clamp(Point p) const {
    Point mn = minContentOffset(), mx = maxContentOffset();
    return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

void ScrollView::applyOffset(Point p) {
    // An unchanged offset sends no callbacks, which also ends loops where a listener sets the same
    // offset again.
    if (p == bounds().origin) return;
    Rect b = bounds();
    b.origin = p;
    setBounds(b);
    contentOffsetChanged();
    auto keep = shared_from_this();
    if (header_) header_->scrollViewDidScroll(*this);
    if (footer_) footer_->scrollViewDidScroll(*this);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

// The point is not clamped, so callers can place the offset outside the resting range, as the
// refresh header does with its own inset.
void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated) {
        Animator::performWithoutAnimation([&] { applyOffset(p); });
        return;
    }
    // The model offset moves at once (the delegate hears the end after the animation).
    std::weak_ptr<View> weak = weak_from_this();
    Animator::animate(0.3, 0, AnimationOptionCurveEaseInOut, [&] { applyOffset(p); }, [weak](bool) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (self)
            if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    contentOffsetChanged();
}

Point ScrollView::settleTarget(Point velocity) const {
    Point p = clamp(contentOffset());
    if (!pagingEnabled) return p;
    double w = bounds().width(), h = bounds().height();
    auto page = [](double off, double size, double v) {
        if (size <= 0) return off;
        double idx = off / size;
        // A flick faster than 200 goes on to the next page, a slower release to the nearest. With
        // pages of 320 and an offset of 400, idx is 1.25: a slow release gives 320, a velocity of
        // 300 gives 640. The 0.05 absorbs small overshoots, so a forward flick at 330 stays on the
        // page at 320.
        double n = v > 200 ? std::ceil(idx - 0.05) : v < -200 ? std::floor(idx + 0.05) : std::round(idx);
        return n * size;
    };
    Point t{page(contentOffset().x, w, velocity.x), page(contentOffset().y, h, velocity.y)};
    return clamp(t);
}

void ScrollView::handlePan(PanGestureRecognizer& g) {
    auto keep = shared_from_this();
    switch (g.state()) {
        case GestureState::Began:
            dragging_ = true;
            // Later steps subtract the total translation from this fixed start, so rounding does
            // not build up. From 100, a finger 30 points up gives 130.
            dragStart_ = contentOffset();
            if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
            // The first event may already carry movement, so it is applied at once.
            [[fallthrough]];
        case GestureState::Changed: {
            Point t = g.translationInView(this);
            bool canX = contentSize_.width > bounds().width() || alwaysBounceHorizontal;
            // When the content cannot move sideways, vertical dragging is allowed even if
            // everything fits, so a short page can still be pulled to refresh.
            bool canY = contentSize_.height > bounds().height() || alwaysBounceVertical || !canX;
            Point p{canX ? dragStart_.x - t.x : dragStart_.x, canY ? dragStart_.y - t.y : dragStart_.y};
            if (!bounces) p = clamp(p);
            Animator::performWithoutAnimation([&] { applyOffset(p); });
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            // Cleared before the header hears of the release: if its block ends the refresh
            // immediately, endRefreshing moves the offset back only when no drag is active.
            dragging_ = false;
            // Finger velocity is opposite to the content's.
            Point v = g.velocityInView(this);
            Point target = settleTarget({-v.x, -v.y});
            if (header_) header_->scrollViewDidEndDragging(*this);
            if (footer_) footer_->scrollViewDidEndDragging(*this);
            // The header may have moved the insets (refreshing keeps it on screen).
            if (!pagingEnabled) target = clamp(contentOffset());
            bool decelerate = target != contentOffset();
            if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
            if (decelerate) {
                decelerating_ = true;
                if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
                Animator::performWithoutAnimation([&] { applyOffset(target); });
                decelerating_ = false;
                if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
            }
            break;
        }
        default: break;
    }
}

void ScrollView::setRefreshHeader(std::shared_ptr<RefreshHeader> h) {
    if (header_) header_->removeFromSuperview();
    // Passing null just removes the current header.
    header_ = std::move(h);
    if (header_) {
        addSubview(header_);
        header_->attach(*this);
    }
}

void ScrollView::setRefreshFooter(std::shared_ptr<RefreshFooter> f) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(f);
    if (footer_) {
        addSubview(footer_);
        footer_->attach(*this);
    }
}

}  // namespace ui
