#pragma once
// A page-by-page grid of room tiles: page 1 on a refresh (from the cache when asked), the
// next page when a tile near the end shows (or the footer is pulled), until page size ×
// pages received reaches the total the refresh gave. The pages that list rooms this way
// (all live rooms, rooms of a category, the rooms tab, the two video grids) differ only in
// their options and in the request they make.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/KXNetTypes.h"
#include "browse/KXBrowseController.h"
#include "browse/KXPager.h"
#include "browse/KXRoomItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Color.h"

namespace ui {
class RefreshFooter;
class RefreshHeader;
}  // namespace ui

class KXRoomGridController : public KXBrowseController,
                             public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate {
public:
    struct Options {
        int64_t pageSize = 40;
        int64_t prefetchDistance = 9;   // load more when the tile this far from the end shows
        bool firstPageFromCache = true;  // the first load may answer from the cache
        bool firstLoadShowsLoading = true;
        bool emptyState = false;         // an empty first page shows the empty state
        bool footer = false;             // a load-more footer (hidden until pages remain)
        bool footerTexts = true;
        bool headerShowsLastUpdate = false;
        bool navigationBar = true;       // a bar across the page's top (a hosted grid has none)
        bool homeBar = true;             // the bar: the home bar, else the back bar with naviTitle
        std::string roomLabel;           // statistics label of a room tap; empty: taps open nothing
        double gridWidthCut = 150;       // item width = (grid base width - cut) / 4
        bool gridAsWideAsScreen = false; // grid base width: the screen's long side, else the page's
        double itemAspect = 1.2835366;   // item width / item height
        std::string itemsKey = "rooms";  // where a page's items stand under "data"
        // The grid's place in the page (else under the bar, as wide as the base width) and
        // its background (else the pages' grey); the page's own background.
        std::optional<ui::Rect> gridFrame;
        std::optional<ui::Color> gridBackground;
        std::optional<ui::Color> pageBackground;
    };

    explicit KXRoomGridController(Options options);

    void viewDidLoad() override;

    // A refresh: with first, the first-load behaviour (cache and loading state per options).
    void refreshData(bool first);
    void loadMoreData();
    // Scrolls back to the top, not animated.
    void baseHomeLogoClick();

    const std::vector<KXRoomItemPtr>& dataArr() const { return dataArr_; }
    bool isAllLoad() const { return pager_.allLoaded(); }
    int64_t totalCount() const { return pager_.totalCount(); }
    int64_t nextPage() const { return pager_.nextPage(); }
    bool isLoadingMore() const { return pager_.loadingMore(); }
    const Options& options() const { return options_; }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<ui::CollectionView>& mainCollectionView() const { return mainCollectionView_; }
    std::shared_ptr<ui::RefreshHeader> header() const;
    std::shared_ptr<ui::RefreshFooter> footer() const;

    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    void willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    // Asks for one page of rooms.
    virtual void requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                             KXFailureBlock failure) = 0;

private:
    void pageArrived(const Json::Value& reply, bool refresh);
    void updateViewsAfterPage(bool refresh);
    void showNetworkError(bool refresh);
    void endHeader();
    void endFooter();

    Options options_;
    KXPager pager_;
    std::vector<KXRoomItemPtr> dataArr_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::CollectionView> mainCollectionView_;
};
