#pragma once
// Where a page-by-page list stands: the page a load-more asks for, whether every page is in
// (page size × pages received reaches the total page 1 gave), one load-more at a time (and
// none before page 1 is in), and a generation that a refresh moves so that replies asked for
// before it are dropped. Lists that load a single page use it for the generation alone.
#include <cstdint>

namespace ui {
class RefreshFooter;
}

class KXPager {
public:
    // When the list counts as fully loaded.
    enum class End {
        ByTotal,         // after any page, once page size × pages received reaches the total
        AfterFirstPage,  // the same, but page 1 alone never ends the list
    };

    explicit KXPager(int64_t pageSize, End end = End::ByTotal) : pageSize_(pageSize), end_(end) {}

    // A refresh starts: page 1 again, pages left, no load-more pending, earlier replies stale.
    // Returns the refresh's generation.
    uint64_t restart();
    // A load-more may start (page 1 is in, none pending, pages left); it is pending from now on.
    bool beginMore();
    // What a reply asked for now is checked against.
    uint64_t generation() const { return generation_; }
    bool isCurrent(uint64_t generation) const { return generation == generation_; }
    // A load-more's answer (of any kind) came: false when it is stale, else the load-more is over.
    bool endMore(uint64_t generation);
    // Drops a pending load-more: its reply would land on a list that was replaced.
    void dropPendingMore();

    // Page 1 arrived with the list's total; a load-more asks for page 2 next.
    void firstPageArrived(int64_t total);
    void nextPageArrived();
    // A page came back empty: the server has no more, whatever its total said.
    void endReached() { allLoaded_ = true; }

    int64_t pageSize() const { return pageSize_; }
    int64_t nextPage() const { return nextPage_; }
    int64_t totalCount() const { return totalCount_; }
    bool allLoaded() const { return allLoaded_; }
    bool loadingMore() const { return loadingMore_; }

    // The load-more footer as the pages stand: hidden with no more data once all are in, else
    // idle and shown.
    void showOn(ui::RefreshFooter& footer) const;

private:
    bool reachedTotal() const { return pageSize_ * (nextPage_ - 1) >= totalCount_; }

    int64_t pageSize_;
    End end_;
    int64_t nextPage_ = 1;
    int64_t totalCount_ = 0;
    bool allLoaded_ = false;
    bool loadingMore_ = false;
    uint64_t generation_ = 0;
};
