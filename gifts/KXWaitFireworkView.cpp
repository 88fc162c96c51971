/*
 * Keeps the waiting fireworks in a list and shows them through three reused pages, the shown one
 * in the middle. A firework enters through addFirework, loses a second per tick in countDown, and
 * moves to the exploded list when its time runs out or it is removed by uid. Turns and swipes only
 * change current_; refreshScrollView then refills the pages and brings the middle one back into
 * view. Countdown and rolling run apart, so a tap can stop the rolling while the seconds go on.
 */
#include "gifts/KXWaitFireworkView.h"

#include <algorithm>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {
ui::Color lineColor() { return ui::Color::rgb(232, 232, 232); }
}  // namespace

// Two steps, because addAllSubViews calls shared_from_this, which works only once a shared_ptr
// owns the strip.
std::shared_ptr<KXWaitFireworkView> KXWaitFireworkView::create(const ui::Rect& frame) {
    auto strip = std::make_shared<KXWaitFireworkView>(frame);
    strip->addAllSubViews();
    return strip;
}

KXWaitFireworkView::KXWaitFireworkView(const ui::Rect& frame) : KXFireworkQueue(frame) {}

KXWaitFireworkView::~KXWaitFireworkView() {
    base::cancelPreviousPerformRequests(this);
    if (timer_) timer_->invalidate();
}

void KXWaitFireworkView::addAllSubViews() {
    setBackgroundColor(ui::Color::whiteColor());
    layer().borderWidth = 0.5;
    layer().borderColor = lineColor();
    rollingDelayTime_ = kRollingDelayTime;

    const ui::Rect b = bounds();
    const double W = b.width();
    auto self = std::static_pointer_cast<KXWaitFireworkView>(shared_from_this());
    // The strip owns the pages whose tap handlers capture it; a strong capture would form a cycle
    // and keep the strip alive.
    std::weak_ptr<KXWaitFireworkView> weak = self;

    scrollView_ = ui::ScrollView::create({0, 0, W, b.height()});
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->showsVerticalScrollIndicator = false;
    scrollView_->pagingEnabled = true;
    scrollView_->scrollsToTop = false;
    scrollView_->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(self));
    scrollView_->setContentSize({3 * W, b.height()});
    addSubview(scrollView_);

    // The pages lie at 0, W and 2W. The resting offset is W, which leaves one page on either side
    // to swipe to.
    for (size_t i = 0; i < pages_.size(); ++i) {
        auto page = KXWaitFireworkCell::create({static_cast<double>(i) * W, 0, W, b.height()});
        page->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
            if (auto s = weak.lock()) s->handleTap();
        }));
        scrollView_->addSubview(page);
        pages_[i] = page;
    }

    // Top right of the strip: at the screen's edge when the strip spans the screen.
    countLabel_ = ui::Label::create({W - 50, 0, 40, 18});
    countLabel_->setBackgroundColor(ui::Color::rgb(192, 192, 192));
    countLabel_->setFont(ui::Font::system(12));
    countLabel_->setTextAlignment(ui::TextAlignment::Center);
    countLabel_->setTextColor(ui::Color::rgb(114, 114, 114));
    countLabel_->setText(std::to_string(current_) + "/" + std::to_string(total_));
    addSubview(countLabel_);
}

void KXWaitFireworkView::setFireworkClock(const std::shared_ptr<ui::Button>& clock) { fireworkClock_ = clock; }

// ---------------------------------------------------------------- the list

void KXWaitFireworkView::addFirework(const KXFireworkInfo& firework) { addFirework(KXFireWorkModel::fromInfo(firework)); }

// Only the waiting list is checked for the uid, so a firework that already left can be added
// again. With 100 waiting, the next one is dropped.
void KXWaitFireworkView::addFirework(const KXFireWorkModelPtr& firework) {
    if (!firework) return;
    for (const auto& f : fireworks_)
        if (f->uid == firework->uid) return;
    if (fireworks_.size() >= kMaxFireworks) {
        base::logf(base::LogLevel::Warning, "firework queue full, dropping %s", firework->uid.c_str());
        return;
    }
    fireworks_.push_back(firework);
    // Replacing the list returns to position 1 and turns rolling off, so startRolling has to come
    // after it.
    setWaitFireworks(fireworks_);
    updateWaitFireworkUI(currentModel_);
    startRolling();
    if (isHidden()) {
        setHidden(false);
        current_ = 1;
        // Set before startTimer, which fires at once: refreshData does nothing while currentModel_
        // is null.
        currentModel_ = firework;
        startTimer();
    }
}

std::optional<KXFireworkInfo> KXWaitFireworkView::getFireworkModelByUid(const std::string& uid) {
    if (auto model = fireworkModelByUid(uid)) return model->toInfo();
    return std::nullopt;
}

KXFireWorkModelPtr KXWaitFireworkView::fireworkModelByUid(const std::string& uid) const {
    for (const auto& f : fireworks_)
        if (f->uid == uid) return f;
    for (const auto& f : explodeFireworks_)
        if (f->uid == uid) return f;
    return nullptr;
}

// The removed record stays in the exploded list, where fireworkModelByUid still finds it. An
// unknown uid only redraws the pages.
void KXWaitFireworkView::removeFireworkByUid(const std::string& uid) {
    auto it = std::find_if(fireworks_.begin(), fireworks_.end(), [&](const auto& f) { return f->uid == uid; });
    if (it != fireworks_.end()) {
        moveToExploded(static_cast<size_t>(it - fireworks_.begin()));
        afterLeaving();
    }
    refreshData();
}

void KXWaitFireworkView::moveToExploded(size_t index) {
    KXFireWorkModelPtr gone = fireworks_[index];
    fireworks_.erase(fireworks_.begin() + static_cast<std::ptrdiff_t>(index));
    // A uid lit again replaces its earlier record, so a lookup finds the latest firework.
    explodeFireworks_.erase(std::remove_if(explodeFireworks_.begin(), explodeFireworks_.end(),
                                           [&](const auto& f) { return f->uid == gone->uid; }),
                            explodeFireworks_.end());
    explodeFireworks_.push_back(gone);
    if (explodeFireworks_.size() > kMaxFireworks) explodeFireworks_.erase(explodeFireworks_.begin());
}

void KXWaitFireworkView::afterLeaving() {
    if (!fireworks_.empty())
        updateWaitFireworkUI(currentModel_);
    else
        stopTimer();
    setWaitFireworks(fireworks_);
}

// ---------------------------------------------------------------- pages

void KXWaitFireworkView::setWaitFireworks(std::vector<KXFireWorkModelPtr> fireworks) {
    // The parameter is a copy because callers here pass fireworks_ itself, and moving from that
    // would be a self-move.
    fireworks_ = std::move(fireworks);
    scrollView_->setScrollEnabled(true);
    if (fireworks_.empty()) {
        // Nothing left to show: the pages must not look into the empty list.
        currentModel_.reset();
        return;
    }
    reloadWithData();
    refreshScrollView();
    if (fireworks_.size() == 1) {
        scrollView_->setScrollEnabled(false);
        stopRolling();
    }
}

void KXWaitFireworkView::reloadWithData() {
    if (enableRolling_) stopRolling();
    total_ = static_cast<int64_t>(fireworks_.size());
    current_ = 1;
}

void KXWaitFireworkView::refreshScrollView() {
    refreshData();
    scrollView_->setContentOffset({bounds().width(), 0}, false);
}

// With 3 fireworks, 0 gives 3, 4 gives 1 and 2 stays 2. Only one step past either end is wrapped.
int64_t KXWaitFireworkView::getPageIndex(int64_t index) const {
    if (index == 0) return total_;
    if (index == total_ + 1) return 1;
    return index;
}

// Turns 1-based positions into list indexes. With A, B, C and current_ 1, previous wraps to 3 and
// gives C, the middle is A, and next is 2 and gives B; at current_ 3 the result is B, C, A. A
// single firework fills all three places, and an empty list gives three null pointers.
std::array<KXFireWorkModelPtr, 3> KXWaitFireworkView::getDisplayImagesWithPageIndex() const {
    const int64_t count = static_cast<int64_t>(fireworks_.size());
    if (count == 0) return {};
    auto at = [&](int64_t i) { return fireworks_[static_cast<size_t>(std::clamp<int64_t>(i, 0, count - 1))]; };
    const int64_t previous = getPageIndex(current_ - 1);
    const int64_t next = getPageIndex(current_ + 1);
    return {at(std::max<int64_t>(previous - 1, 0)), at(current_ - 1), at(std::min(count - 1, next - 1))};
}

// Runs on each tick as well as on each turn, so the pages get the new seconds. A position beyond a
// shortened list falls back to 1, and currentModel_ follows the middle page.
void KXWaitFireworkView::refreshData() {
    if (!currentModel_ || fireworks_.empty()) return;
    if (current_ < 1 || current_ > static_cast<int64_t>(fireworks_.size())) current_ = 1;
    auto shown = getDisplayImagesWithPageIndex();
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->setModel(shown[i]);
    currentModel_ = shown[1];
    updateWaitFireworkUI(currentModel_);
}

// The counter is written even without a firework, since addFirework may call this while
// currentModel_ is still null.
void KXWaitFireworkView::updateWaitFireworkUI(const KXFireWorkModelPtr& firework) {
    countLabel_->setText(std::to_string(current_) + "/" + std::to_string(total_));
    if (!firework) return;
    if (auto clock = fireworkClock_.lock()) clock->setTitle(" " + std::to_string(firework->lefttime) + " ");
}

// ---------------------------------------------------------------- countdown

void KXWaitFireworkView::startTimer() {
    // A second timer would take two seconds off in each second, so a running one is kept.
    if (timer_) return;
    std::weak_ptr<KXWaitFireworkView> weak = std::static_pointer_cast<KXWaitFireworkView>(shared_from_this());
    timer_ = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->countDown();
    });
    timer_->fire();
}

void KXWaitFireworkView::countDown() {
    auto keep = shared_from_this();
    // From the newest back: only the first that runs out leaves, and the ones before it
    // keep this second.
    for (size_t i = fireworks_.size(); i-- > 0;) {
        // With 5, 1 and 9 seconds left, 9 becomes 8, 1 becomes 0 and leaves, and 5 stays 5 until
        // the next tick. The break also ends the loop before it goes on over a list that just
        // changed.
        fireworks_[i]->lefttime -= 1;
        if (fireworks_[i]->lefttime <= 0) {
            moveToExploded(i);
            afterLeaving();
            break;
        }
    }
    refreshData();
}

// Hiding the strip is part of stopping: addFirework starts a new timer only when it finds the
// strip hidden.
void KXWaitFireworkView::stopTimer() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    setHidden(true);
    if (auto clock = fireworkClock_.lock()) clock->setHidden(true);
}

// ---------------------------------------------------------------- turning

void KXWaitFireworkView::startRolling() {
    if (fireworks_.size() <= 1) return;
    // Drops a turn already pending, so repeated calls do not leave two chains of turns running.
    stopRolling();
    enableRolling_ = true;
    scheduleRolling();
}

void KXWaitFireworkView::stopRolling() {
    enableRolling_ = false;
    base::cancelPreviousPerformRequests(this);
}

void KXWaitFireworkView::scheduleRolling() {
    std::weak_ptr<KXWaitFireworkView> weak = std::static_pointer_cast<KXWaitFireworkView>(shared_from_this());
    base::performAfterDelay(this, rollingDelayTime_, [weak] {
        if (auto self = weak.lock()) self->rollingScrollAction();
    });
}

void KXWaitFireworkView::rollingScrollAction() {
    // For W = 400 the animation ends at 796, short of the 800 at which scrollViewDidScroll counts
    // a swipe. Reaching it would advance current_ twice, once there and once in the completion.
    std::weak_ptr<KXWaitFireworkView> weak = std::static_pointer_cast<KXWaitFireworkView>(shared_from_this());
    auto scroll = scrollView_;
    const double W = bounds().width();
    // Almost onto the right page (a full page would count as a swipe), then back to the
    // middle page showing the next firework.
    ui::Animator::animate(
        0.25,
        [scroll, W] {
            ui::Rect b = scroll->bounds();
            b.origin = {1.99 * W, 0};
            scroll->setBounds(b);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->current_ = self->getPageIndex(self->current_ + 1);
            self->refreshScrollView();
            // Checked again because a tap during the animation may have stopped the rolling. It
            // comes after refreshScrollView, whose offset change can lead to scrollViewDidScroll,
            // where pending turns are cancelled.
            if (self->enableRolling_) self->scheduleRolling();
        });
}

// timer_ is left running, so fireworks still count down and leave the list while the strip is
// folded.
void KXWaitFireworkView::handleTap() {
    stopRolling();
    setHidden(true);
    if (auto clock = fireworkClock_.lock()) clock->setHidden(false);
}

void KXWaitFireworkView::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (enableRolling_) base::cancelPreviousPerformRequests(this);
    const double W = bounds().width();
    if (W <= 0) return;
    const double x = scrollView.contentOffset().x;
    // For W = 400, offset 800 moves one firework on and 0 moves one back. refreshScrollView then
    // sets the offset to 400, which meets neither branch, so that change does not turn the page
    // again.
    if (x >= 2 * W) {
        current_ = getPageIndex(current_ + 1);
        refreshScrollView();
    } else if (x <= 0) {
        current_ = getPageIndex(current_ - 1);
        refreshScrollView();
    }
}

void KXWaitFireworkView::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    scrollView.setContentOffset({bounds().width(), 0}, false);
    // scrollViewDidScroll cancelled the pending turn; the wait starts over here with the full
    // delay.
    if (enableRolling_) {
        base::cancelPreviousPerformRequests(this);
        scheduleRolling();
    }
}
