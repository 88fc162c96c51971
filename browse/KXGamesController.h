/*
 * Declares a controller that is also its grid's data source and delegate, so the grid's questions
 * are answered straight from dataArr_. The accessors only read; the list and the paging state
 * change through refreshDataWithCache and loadMoreData and the replies these bring.
 */
#pragma once
// The games tab: every game category as a cover tile, 36 to a page; a tap pushes the game's
// category page.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/net/KXNetTypes.h"
#include "browse/KXBrowseController.h"
#include "browse/KXGameItem.h"
#include "browse/KXPager.h"
#include "platform/ui/CollectionView.h"

namespace ui {
class RefreshFooter;
class RefreshHeader;
}  // namespace ui

class KXGamesController : public KXBrowseController,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegate {
public:
    static constexpr int64_t kPageNum = 36;
    // How far before the end of the loaded list a tile's appearance asks for the next page.
    static constexpr int64_t kPrefetchDistance = 4;
    static constexpr const char* kPageName = "游戏";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Page 1 again; with useCache a stored copy answers and the loading state shows.
    void refreshDataWithCache(bool useCache);
    // Requests the page given by pageCnt(), or does nothing when the pager refuses.
    void loadMoreData();
    // Scrolls back to the top, not animated.
    void baseHomeLogoClick();

    const std::vector<std::shared_ptr<KXGameItem>>& dataArr() const { return dataArr_; }
    bool isAllLoad() const { return pager_.allLoaded(); }
    int64_t totalCount() const { return pager_.totalCount(); }
    // The page to request next, not the number of pages loaded.
    int64_t pageCnt() const { return pager_.nextPage(); }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<ui::CollectionView>& mainCollectionView() const { return mainCollectionView_; }
    std::shared_ptr<ui::RefreshHeader> header() const;
    std::shared_ptr<ui::RefreshFooter> footer() const;

    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    void willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

private:
    void pageArrived(const Json::Value& reply, bool refresh);
    // The flag picks what the retry does: true starts again from page 1, false asks for the same
    // further page.
    void showNetworkError(bool refresh);
    void endHeader();
    void endFooter();

    // Built with the same page size that the requests send.
    KXPager pager_{kPageNum};
    std::vector<std::shared_ptr<KXGameItem>> dataArr_;
    // Null until viewDidLoad, which is why header() and footer() can return null.
    std::shared_ptr<ui::CollectionView> mainCollectionView_;
    std::shared_ptr<ui::View> containerView_;
};
