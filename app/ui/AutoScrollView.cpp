#include "app/ui/AutoScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

AutoScrollView::AutoScrollView(const ui::Rect& frame, ui::ImagePtr placeholder)
    : ui::View(frame), placeholder_(std::move(placeholder)) {
    auto b = bounds();
    scroll_ = ui::ScrollView::create({0, 0, b.width(), b.height()});
    scroll_->pagingEnabled = true;
    scroll_->setIdentifier("carousel");
    addSubview(scroll_);
    pageControl_ = ui::PageControl::create({0, b.height() - 30, b.width(), 30});
    pageControl_->hidesForSinglePage = true;
    addSubview(pageControl_);
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tapped(); }));
    rebuildPages();
}

AutoScrollView::~AutoScrollView() { stopRolling(); }

std::shared_ptr<AutoScrollView> AutoScrollView::create(const ui::Rect& frame, ui::ImagePtr placeholder) {
    return std::make_shared<AutoScrollView>(frame, std::move(placeholder));
}

void AutoScrollView::setRollingDelayTime(double seconds) {
    if (seconds > 0 && std::isfinite(seconds)) delaySeconds_ = seconds;
    if (isRolling()) {
        stopRolling();
        startRolling();
    }
}

void AutoScrollView::rebuildPages() {
    for (auto& page : pages_) page->removeFromSuperview();
    pages_.clear();
    double w = bounds().width(), h = bounds().height();
    size_t pages = std::max<size_t>(urls_.size(), 1);
    for (size_t i = 0; i < pages; ++i) {
        auto page = ui::ImageView::create({w * double(i), 0, w, h});
        page->setClipsToBounds(true);
        if (i < urls_.size()) {
            page->setImageWithURL(urls_[i], placeholder_);
        } else {
            page->setImage(placeholder_);
        }
        scroll_->addSubview(page);
        pages_.push_back(page);
    }
    scroll_->setContentSize({w * double(pages), h});
    scroll_->setContentOffset({0, 0});
    bool single = urls_.size() <= 1;
    scroll_->setScrollEnabled(!single);
    pageControl_->setNumberOfPages(int(urls_.size()));
    pageControl_->setCurrentPage(0);
    pageControl_->setHidden(single);
}

void AutoScrollView::setImages(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    urls_ = urls;
    rebuildPages();
    if (urls_.size() == 1) stopRolling();
}

void AutoScrollView::startRolling() {
    if (urls_.size() < 2 || isRolling()) return;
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
    auto index = static_cast<int64_t>(std::lround(scroll_->contentOffset().x / w));
    return std::clamp<int64_t>(index, 0, int64_t(urls_.size()) - 1);
}

void AutoScrollView::rollToNext() {
    if (urls_.size() < 2) return;
    int64_t next = (currentIndex() + 1) % int64_t(urls_.size());
    // Not animated: the index reads right at once, also for a tap within the same turn.
    scroll_->setContentOffset({bounds().width() * double(next), 0}, false);
    pageControl_->setCurrentPage(int(next));
}

void AutoScrollView::tapped() {
    if (urls_.empty()) return;
    if (auto d = delegate_.lock()) d->autoScrollClickIndex(*this, currentIndex());
}
