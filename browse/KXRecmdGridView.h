#pragma once
// Base of the two paged grids of the in-room recommendations' two-tab variant (rooms of a
// game, an anchor's hottest videos): a grid of room tiles that is its own data source, page 1
// when its input is set, the next page when the tile nine before the end shows; page 1 alone
// never ends the list. No cache, no header or footer, and errors are ignored (the prefetch
// asks again the next time). One page in flight; a new input drops the replies of the old.
#include <cstdint>
#include <memory>

#include "app/net/KXNetTypes.h"
#include "browse/KXPager.h"
#include "platform/ui/CollectionView.h"

class KXRoomItemView;

class KXRecmdGridView : public ui::CollectionView,
                        public ui::CollectionViewDataSource,
                        public ui::CollectionViewDelegate {
public:
    static constexpr int64_t kPrefetchDistance = 9;

    void refreshData();
    void loadMoreData();

    int64_t totalCount() const { return pager_.totalCount(); }
    // The page the next load-more asks for.
    int64_t pageNum() const { return pager_.nextPage(); }
    bool isAllLoad() const { return pager_.allLoaded(); }

    // The grid's own questions, beside the data source's answers of the same names.
    using ui::CollectionView::cellForItem;
    using ui::CollectionView::numberOfItems;
    int numberOfItems(ui::CollectionView&, int section) override { return section == 0 ? itemCount() : 0; }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    void willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    KXRecmdGridView(const ui::Rect& frame, ui::FlowLayout layout, int64_t pageSize);
    // Becomes its own data source and delegate (after construction: it needs its own pointer).
    void attach();

    virtual void request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) = 0;
    // The items of a page's "data": replacing the list (page 1) or appended to it.
    virtual void takeItems(const Json::Value& data, bool replace) = 0;
    virtual int itemCount() const = 0;
    virtual void fill(KXRoomItemView& tile, int index) = 0;
    virtual void choose(int index) = 0;

private:
    KXPager pager_;
};
