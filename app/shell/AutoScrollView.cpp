/*
 * Shows a row of images in a paging scroll view and moves to the next one on a repeating timer.
 * The scroll offset is the single record of the current page: rolling and taps both derive the
 * index from it, so a swipe by hand needs no extra bookkeeping. setImages must come before
 * startRolling, which does nothing with fewer than two images.
 */
#include "app/shell/AutoScrollView.h"

#include <cmath>

#include "platform/base/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

AutoScrollView::AutoScrollView(const ui::Rect& frame, ui::ImagePtr placeholder)
    : ui::View(frame), placeholder_(std::move(placeholder)) {
    auto b = bounds();
    scroll_ = ui::ScrollView::create({0, 0, b.width(), b.height()});
    scroll_->pagingEnabled = true;
    scroll_->setIdentifier("carousel");
    addSubview(scroll_);
    pageControl_ = ui::View::create({0, b.height() - 20, b.width(), 20});
    pageControl_->setIdentifier("pageControl");
    addSubview(pageControl_);
    scroll_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tapped(); }));
}

AutoScrollView::~AutoScrollView() { stopRolling(); }

std::shared_ptr<AutoScrollView> AutoScrollView::create(const ui::Rect& frame, ui::ImagePtr placeholder) {
    return std::make_shared<AutoScrollView>(frame, std::move(placeholder));
}

// A zero, negative or non-finite delay is ignored and the previous one stays. The interval is
// handed over when the timer is scheduled, so a running carousel is restarted to pick it up, while
// a stopped one stays stopped.
void AutoScrollView::setRollingDelayTime(double seconds) {
    if (seconds > 0 && std::isfinite(seconds)) delaySeconds_ = seconds;
    if (isRolling()) {
        stopRolling();
        startRolling();
    }
}

void AutoScrollView::setImages(const std::vector<std::string>& urls) {
    // An empty list leaves the images already on show in place.
    if (urls.empty()) return;
    urls_ = urls;
    for (auto& image : images_) image->removeFromSuperview();
    images_.clear();
    auto b = bounds();
    for (size_t i = 0; i < urls_.size(); ++i) {
        // Pages sit side by side one view width apart: at width 300, image 2 starts at x = 600.
        auto image = ui::ImageView::create({b.width() * double(i), 0, b.width(), b.height()});
        image->setImageWithURL(urls_[i], placeholder_);
        scroll_->addSubview(image);
        images_.push_back(image);
    }
    scroll_->setContentSize({b.width() * double(urls_.size()), b.height()});
    scroll_->setContentOffset({0, 0});
    bool single = urls_.size() == 1;
    pageControl_->setHidden(single);
    scroll_->setScrollEnabled(!single);
    if (single) stopRolling();
}

void AutoScrollView::startRolling() {
    if (urls_.size() < 2 || isRolling()) return;
    // The timer holds the view weakly so that it does not keep it alive. shared_from_this needs a
    // shared_ptr owner, which create provides.
    std::weak_ptr<ui::View> weak = shared_from_this();
    timer_ = base::Timer::scheduled(delaySeconds_, true, [weak](base::Timer& t) {
        auto self = std::static_pointer_cast<AutoScrollView>(weak.lock());
        if (!self) return t.invalidate();
        self->rollToNext();
    });
}

void AutoScrollView::stopRolling() {
    if (auto t = timer_.lock()) t->invalidate();
    timer_.reset();
}

bool AutoScrollView::isRolling() const {
    auto t = timer_.lock();
    return t && t->isValid();
}

int64_t AutoScrollView::currentIndex() const {
    double w = bounds().width();
    if (w <= 0 || urls_.empty()) return 0;
    // Rounds to the nearest page: offset 700 at width 300 is 2.33, so page 2. The clamp below
    // covers offsets dragged past either end.
    auto index = static_cast<int64_t>(std::lround(scroll_->contentOffset().x / w));
    return std::max<int64_t>(0, std::min<int64_t>(index, int64_t(urls_.size()) - 1));
}

void AutoScrollView::rollToNext() {
    if (urls_.size() < 2) return;
    int64_t next = (currentIndex() + 1) % int64_t(urls_.size());
    // The step from the last image back to the first is made without animation, so the row does
    // not visibly run backwards.
    scroll_->setContentOffset({bounds().width() * double(next), 0}, next != 0);
}

void AutoScrollView::tapped() {
    if (urls_.empty()) return;
    if (auto d = delegate_.lock()) d->autoScrollClickIndex(*this, currentIndex());
}
