/*
 * Runs the pull-down header and the load-more footer as small state machines driven by scroll view
 * callbacks. A refresh sets the state, adds the control's height to a content inset, then runs the
 * block; the page later calls an end method, which takes the same amount out again. The state is
 * set first because moving the offset calls back into the control, and the state is what stops a
 * second start.
 */
#include "platform/ui/RefreshControl.h"

#include "platform/ui/Animation.h"
#include "platform/ui/ScrollView.h"

namespace ui {

RefreshControl::RefreshControl(Block block) : refreshingBlock(std::move(block)) {
    stateLabel_ = std::make_shared<Label>();
    stateLabel_->setFont(Font::boldSystem(14));
    stateLabel_->setTextColor(Color::rgb(90, 90, 90));
    stateLabel_->setTextAlignment(TextAlignment::Center);
    stateLabel_->setAutoresizingMask(FlexibleWidth);
    addSubview(stateLabel_);
    setAutoresizingMask(FlexibleWidth);
}

ScrollView* RefreshControl::scrollView() const { return dynamic_cast<ScrollView*>(superviewRaw()); }

void RefreshControl::setTitle(const std::string& t, RefreshState s) {
    titles_[s] = t;
    // The state starts as Idle, so an Idle title set in a subclass constructor appears right away.
    if (s == state_) stateLabel_->setText(t);
}

std::string RefreshControl::titleForState(RefreshState s) const {
    auto it = titles_.find(s);
    return it == titles_.end() ? std::string() : it->second;
}

void RefreshControl::setState(RefreshState s) {
    state_ = s;
    // A header waiting for a window already shows the refreshing text, so WillRefresh needs no
    // title of its own.
    stateLabel_->setText(titleForState(s == RefreshState::WillRefresh ? RefreshState::Refreshing : s));
}

void RefreshControl::runBlock() {
    // The block may detach this control and drop its last outside reference; this one keeps it
    // alive until the block returns.
    auto keep = shared_from_this();
    if (refreshingBlock) refreshingBlock();
}

// --- header

RefreshHeader::RefreshHeader(Block block) : RefreshControl(std::move(block)) {
    setTitle("下拉可以刷新", RefreshState::Idle);
    setTitle("松开立即刷新", RefreshState::Pulling);
    setTitle("正在刷新数据中...", RefreshState::Refreshing);
    timeLabel_ = std::make_shared<Label>();
    timeLabel_->setFont(Font::boldSystem(14));
    timeLabel_->setTextAlignment(TextAlignment::Center);
    timeLabel_->setAutoresizingMask(FlexibleWidth);
    addSubview(timeLabel_);
}

void RefreshHeader::attach(ScrollView& sv) {
    // The negative y puts the header just above the content, out of sight at the resting offset.
    setFrame({0, -kHeight, sv.bounds().width(), kHeight});
    stateLabel_->setFrame({0, 0, sv.bounds().width(), kHeight / 2});
    timeLabel_->setFrame({0, kHeight / 2, sv.bounds().width(), kHeight / 2});
}

void RefreshHeader::scrollViewDidScroll(ScrollView& sv) {
    // Offset changes made by code are ignored here, so only a finger can arm or disarm the header.
    if (isRefreshing() || !sv.isDragging()) return;
    // Distance pulled beyond the resting position. With a top inset of 20, an offset of -80 gives
    // 60 and arms the header, while -60 gives 40 and returns it to Idle.
    double pulled = -(sv.contentOffset().y + sv.contentInset().top);
    setState(pulled >= kHeight ? RefreshState::Pulling : RefreshState::Idle);
}

void RefreshHeader::scrollViewDidEndDragging(ScrollView& sv) {
    if (state() == RefreshState::Pulling) startRefreshing(sv);
}

void RefreshHeader::startRefreshing(ScrollView& sv) {
    setState(RefreshState::Refreshing);
    EdgeInsets e = sv.contentInset();
    // Remembered so that endRefreshing removes exactly this amount. A top inset of 20 becomes 74
    // and the offset moves to -74, leaving the whole header visible.
    insetAdded_ = kHeight;
    e.top += insetAdded_;
    sv.setContentInset(e);
    sv.setContentOffset({sv.contentOffset().x, -e.top});
    // Last, because the block may call endRefreshing at once, and that needs the state and inset
    // already in place.
    runBlock();
}

void RefreshHeader::beginRefreshing() {
    if (isRefreshing()) return;
    ScrollView* sv = scrollView();
    if (sv && window()) startRefreshing(*sv);
    else setState(RefreshState::WillRefresh);  // runs once the header is on screen
}

void RefreshHeader::didMoveToWindow() {
    if (state() == RefreshState::WillRefresh && window())
        if (ScrollView* sv = scrollView()) startRefreshing(*sv);
}

void RefreshHeader::endRefreshing() {
    if (state() == RefreshState::Idle) return;
    bool wasRunning = state() == RefreshState::Refreshing;
    setState(RefreshState::Idle);
    lastUpdatedMs_ = detail::nowMs();
    ScrollView* sv = scrollView();
    // Only a refresh that really ran has added an inset; one still waiting for a window has
    // nothing to undo.
    if (!sv || !wasRunning) return;
    EdgeInsets e = sv->contentInset();
    e.top -= insetAdded_;
    insetAdded_ = 0;
    sv->setContentInset(e);
    // Closes the gap left by the header, for example from -74 back to -20. A finger still
    // dragging, or content scrolled further down, keeps its position.
    if (!sv->isDragging() && sv->contentOffset().y < -e.top) sv->setContentOffset({sv->contentOffset().x, -e.top});
}

// --- footer

RefreshFooter::RefreshFooter(Block block) : RefreshControl(std::move(block)) {
    setTitle("点击或上拉加载更多", RefreshState::Idle);
    setTitle("正在加载更多的数据...", RefreshState::Refreshing);
    setTitle("已经全部加载完毕", RefreshState::NoMoreData);
}

void RefreshFooter::place(ScrollView& sv) {
    setFrame({0, sv.contentSize().height, sv.bounds().width(), kHeight});
    stateLabel_->setFrame({0, 0, sv.bounds().width(), kHeight});
}

void RefreshFooter::attach(ScrollView& sv) { place(sv); }

void RefreshFooter::scrollViewContentSizeChanged(ScrollView& sv) { place(sv); }

void RefreshFooter::scrollViewDidScroll(ScrollView& sv) {
    if (!automaticallyRefresh || isHidden() || state() != RefreshState::Idle) return;
    // Without content the footer would be in view at once and start loading on an empty list.
    if (sv.contentSize().height <= 0) return;
    // Starts once its top edge has come into view.
    if (sv.contentOffset().y + sv.bounds().height() > sv.contentSize().height + 1e-9) beginRefreshing();
}

void RefreshFooter::beginRefreshing() {
    // Shared gate for scrolling, taps and direct calls: NoMoreData blocks them all until
    // resetNoMoreData.
    if (state() != RefreshState::Idle || isHidden()) return;
    setState(RefreshState::Refreshing);
    if (ScrollView* sv = scrollView()) {
        EdgeInsets e = sv->contentInset();
        // The extra bottom inset extends the scroll range by the footer's height, so it can rest
        // on screen while loading.
        insetAdded_ = kHeight;
        e.bottom += insetAdded_;
        sv->setContentInset(e);
    }
    runBlock();
}

void RefreshFooter::endRefreshing() {
    if (state() != RefreshState::Refreshing) return;
    setState(RefreshState::Idle);
    if (ScrollView* sv = scrollView()) {
        EdgeInsets e = sv->contentInset();
        e.bottom -= insetAdded_;
        insetAdded_ = 0;
        sv->setContentInset(e);
    }
}

void RefreshFooter::endRefreshingWithNoMoreData() {
    // Has to run before NoMoreData is set, because it acts only in the Refreshing state and would
    // otherwise leave the bottom inset in place.
    endRefreshing();
    setState(RefreshState::NoMoreData);
}

void RefreshFooter::resetNoMoreData() {
    if (state() == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

void RefreshFooter::setHidden(bool hidden) { View::setHidden(hidden); }

void RefreshFooter::touchesEnded(const std::vector<Touch*>&) {
    if (state() == RefreshState::Idle) beginRefreshing();
}

}  // namespace ui
