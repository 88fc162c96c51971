#include "browse/KXPager.h"

#include "platform/ui/RefreshControl.h"

uint64_t KXPager::restart() {
    nextPage_ = 1;
    allLoaded_ = false;
    loadingMore_ = false;
    return ++generation_;
}

bool KXPager::beginMore() {
    // One page at a time: a second request for the same page would duplicate its items. Before
    // page 1 is in (a refresh in flight over the old items) the next page is not known yet.
    if (loadingMore_ || allLoaded_ || nextPage_ < 2) return false;
    loadingMore_ = true;
    return true;
}

bool KXPager::endMore(uint64_t generation) {
    if (!isCurrent(generation)) return false;
    loadingMore_ = false;
    return true;
}

void KXPager::dropPendingMore() {
    loadingMore_ = false;
    ++generation_;
}

void KXPager::firstPageArrived(int64_t total) {
    totalCount_ = total;
    nextPage_ = 2;
    allLoaded_ = end_ == End::ByTotal && reachedTotal();
}

void KXPager::nextPageArrived() {
    ++nextPage_;
    allLoaded_ = reachedTotal();
}

void KXPager::showOn(ui::RefreshFooter& footer) const {
    if (allLoaded_) {
        footer.endRefreshingWithNoMoreData();
        footer.setHidden(true);
    } else {
        footer.resetNoMoreData();
        footer.endRefreshing();
        footer.setHidden(false);
    }
}
