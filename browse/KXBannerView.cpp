/*
 * Lays out equally wide pages in a paging scroll view, with page dots over the bottom edge and a
 * repeating timer that advances one page per tick. setImages stores the URLs and rebuildPages
 * turns them into image views; startRolling has an effect only once there are two or more. The
 * page index is not stored: currentIndex derives it from the scroll offset, and both the timer
 * step and taps use it.
 */
#include "browse/KXBannerView.h"

#include <cmath>

#include "app/net/HttpTool.h"
#include "platform/base/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

KXBannerView::KXBannerView(const ui::Rect& frame, ui::ImagePtr placeholder)
    : ui::View(frame), placeholder_(std::move(placeholder)) {
    scroll_ = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, frame.width(), frame.height()});
    scroll_->pagingEnabled = true;
    scroll_->setIdentifier("bannerScroll");
    addSubview(scroll_);
    pageControl_ = ui::PageControl::create({0, frame.height() - 30, frame.width(), 30});
    pageControl_->hidesForSinglePage = true;
    addSubview(pageControl_);
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tapped(); }));
    // urls_ is still empty here, so this builds the single placeholder page.
    rebuildPages();
}

KXBannerView::~KXBannerView() { stopRolling(); }

std::shared_ptr<KXBannerView> KXBannerView::create(const ui::Rect& frame, ui::ImagePtr placeholder) {
    return std::make_shared<KXBannerView>(frame, std::move(placeholder));
}

void KXBannerView::rebuildPages() {
    for (auto& page : pages_) page->removeFromSuperview();
    pages_.clear();
    double w = bounds().width(), h = bounds().height();
    size_t count = std::max<size_t>(urls_.size(), 1);
    *wanted_ = urls_;
    for (size_t i = 0; i < count; ++i) {
        auto page = ui::ImageView::create({w * i, 0, w, h});
        page->setImage(placeholder_);
        page->setClipsToBounds(true);
        scroll_->addSubview(page);
        pages_.push_back(page);
        if (i < urls_.size()) {
            std::weak_ptr<ui::ImageView> weakPage = page;
            std::weak_ptr<std::vector<std::string>> wanted = wanted_;
            std::string url = urls_[i];
            // The download may finish after another rebuild. The image is set only if the page
            // still exists and the current list still has this URL at this index; wanted_ is
            // updated in place, so earlier callbacks see the new list.
            HttpTool::downloadImage(url, placeholder_, [weakPage, wanted, url, i](std::shared_ptr<ui::Image> image, bool) {
                auto p = weakPage.lock();
                auto w = wanted.lock();
                if (p && w && i < w->size() && (*w)[i] == url) p->setImage(image);
            });
        }
    }
    scroll_->setContentSize({w * count, h});
    // The offset and the dots return to page 0 together, as the old offset could lie beyond a
    // shorter list.
    scroll_->setContentOffset({0, 0});
    scroll_->setScrollEnabled(urls_.size() > 1);
    pageControl_->setNumberOfPages((int)urls_.size());
    pageControl_->setCurrentPage(0);
    pageControl_->setHidden(urls_.size() <= 1);
}

void KXBannerView::setImages(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    urls_ = urls;
    rebuildPages();
    if (urls_.size() == 1) stopRolling();
}

void KXBannerView::startRolling() {
    // Stopping first means repeated calls leave one timer, and a call with fewer than two images
    // leaves none.
    stopRolling();
    if (urls_.size() <= 1) return;
    // The timer holds the view weakly and so does not keep it alive. shared_from_this needs a
    // shared owner, so this cannot run from the constructor.
    std::weak_ptr<ui::View> weak = shared_from_this();
    timer_ = base::Timer::scheduled(delaySeconds_, true, [weak](base::Timer&) {
        if (auto self = std::static_pointer_cast<KXBannerView>(weak.lock())) self->rollToNext();
    });
}

void KXBannerView::stopRolling() {
    if (auto t = timer_.lock()) t->invalidate();
    timer_.reset();
}

bool KXBannerView::isRolling() const {
    auto t = timer_.lock();
    return t && t->isValid();
}

int64_t KXBannerView::currentIndex() const {
    double w = bounds().width();
    if (w <= 0 || urls_.empty()) return 0;
    // Rounds to the nearest page: with pages 300 wide, an offset of 440 gives 1.47 and so page 1.
    // The clamp keeps overscroll within the list.
    auto index = (int64_t)std::lround(scroll_->contentOffset().x / w);
    return std::clamp<int64_t>(index, 0, (int64_t)urls_.size() - 1);
}

void KXBannerView::rollToNext() {
    if (urls_.size() <= 1) return;
    // Wraps at the end: with three images, page 2 leads to (2 + 1) % 3 = 0.
    int64_t next = (currentIndex() + 1) % (int64_t)urls_.size();
    scroll_->setContentOffset({bounds().width() * next, 0}, false);
    pageControl_->setCurrentPage((int)next);
}

void KXBannerView::tapped() {
    if (auto d = delegate_.lock()) d->autoScrollClickIndex(*this, currentIndex());
}
