#pragma once
// Base of the search result lists (live rooms, anchors, videos). Each starts its own search
// when "beginSearch" is posted (object {"keyword": text}), shows the results in a grid, asks
// for the next page when a tile near the end shows, and tells its delegate the server's total
// after each first page. Every search is a new generation of the list's pager, so a late reply
// for an earlier keyword is dropped; one next page at a time, none once the server's total is
// in or a page came back empty; a first page that fails in transport leaves the network cover
// with a retry of the same search.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/KXNetTypes.h"
#include "browse/KXBrowseController.h"
#include "browse/KXPager.h"
#include "browse/KXSearchAnchor.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/CollectionView.h"

class KXBaseSearchController;

class KXBaseSearchDelegate {
public:
    virtual ~KXBaseSearchDelegate() = default;
    virtual void searchControllerDataCount(KXBaseSearchController& /*list*/, int64_t /*count*/) {}
};

class KXBaseSearchController : public KXBrowseController,
                               public ui::CollectionViewDataSource,
                               public ui::CollectionViewDelegate {
public:
    static constexpr const char* kBeginSearch = "beginSearch";
    static constexpr const char* kNoDataText = "暂无相关内容";

    struct Options {
        std::string kind = "live";  // what the search asks for: "live", "anchor" or "video"
        std::string roomLabel;      // statistics label of a tap, which opens the room; empty: taps do nothing
        int64_t pageSize = 60;
        int64_t prefetchDistance = 5;  // the next page when the tile this far from the end shows
        int columns = 4;
        double widthCut = 150;          // item width = (long side - cut) / columns
        double itemAspect = 1.2835366;  // item width / item height
        bool footer = false;            // a loading footer under the tiles
        bool needsKeyword = false;      // a search without keyword shows an alert instead
    };

    explicit KXBaseSearchController(Options options);
    ~KXBaseSearchController() override;

    void viewDidLoad() override;

    std::weak_ptr<KXBaseSearchDelegate> delegate;

    // The "beginSearch" observer.
    void LoadDataWithKeyword(const base::Notification& notification);
    // A new search: page 1 for the keyword (absent: the empty text, or the alert).
    void loadDataWithKeyword(const std::optional<std::string>& keyword);
    void loadMoreData();

    const std::vector<KXSearchAnchorPtr>& dataArr() const { return dataArr_; }
    const std::string& currentKeyword() const { return currentKeyword_; }
    int64_t totalCount() const { return totalCount_; }
    // The page the next request asks for.
    int64_t pageCount() const { return pager_.nextPage(); }
    bool isLoadingMore() const { return pager_.loadingMore(); }
    bool isAllLoad() const { return pager_.allLoaded(); }
    const std::shared_ptr<ui::CollectionView>& mainCollectionView() const { return mainCollectionView_; }
    std::shared_ptr<ui::RefreshFooter> footer() const;

    int numberOfItems(ui::CollectionView&, int section) override { return section == 0 ? (int)dataArr_.size() : 0; }
    void willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    virtual void registerCells(ui::CollectionView& grid) = 0;
    const Options& options() const { return options_; }

private:
    void request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    void firstPageArrived(const Json::Value& reply);
    void firstPageFailed();
    void endFooter();

    Options options_;
    KXPager pager_;
    std::vector<KXSearchAnchorPtr> dataArr_;
    std::string currentKeyword_;
    int64_t totalCount_ = 0;
    std::shared_ptr<ui::CollectionView> mainCollectionView_;
};
