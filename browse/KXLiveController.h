#pragma once
// The entertainment tab: one grid of room tiles in sections — the zone's hot rooms, one
// section per entertainment category, then every live room of the zone, 40 to a page. A
// refresh always asks the three lists together; each reply replaces only its own list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/net/KXNetTypes.h"
#include "browse/KXBBCatogoryModel.h"
#include "browse/KXBrowseController.h"
#include "browse/KXPager.h"
#include "browse/KXRoomItem.h"
#include "platform/ui/CollectionView.h"

namespace ui {
class RefreshFooter;
class RefreshHeader;
}  // namespace ui

class KXLiveController : public KXBrowseController,
                         public ui::CollectionViewDataSource,
                         public ui::CollectionViewDelegate {
public:
    static constexpr int64_t kPageNum = 40;
    static constexpr int64_t kPrefetchDistance = 5;
    static constexpr const char* kZoneCategory = "65";
    static constexpr const char* kRoomLabel = "百变娱乐";

    void viewDidLoad() override;

    // Asks the hot rooms, the categories and the first page of the zone's rooms.
    void refreshData(bool useCache);
    void loadMoreData();
    // Drops the categories of three rooms or fewer, keeping the order of the others.
    void sortBBCatogoryModel();
    // Hides the loading state once the first load of each list has arrived.
    void checkFirstLoadState();
    static int64_t itemCount(int64_t count);

    const std::vector<KXRoomItemPtr>& hotroomsArr() const { return hotroomsArr_; }
    const std::vector<std::shared_ptr<KXBBCatogoryModel>>& catogoryArr() const { return catogoryArr_; }
    const std::vector<KXRoomItemPtr>& roomsArr() const { return roomsArr_; }
    int64_t totalCount() const { return pager_.totalCount(); }
    int64_t pageCnt() const { return pager_.nextPage(); }
    bool isAllLoad() const { return pager_.allLoaded(); }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<ui::CollectionView>& mainCollectionView() const { return mainCollectionView_; }
    std::shared_ptr<ui::RefreshHeader> header() const;
    std::shared_ptr<ui::RefreshFooter> footer() const;

    int numberOfSections(ui::CollectionView&) override;
    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    std::shared_ptr<ui::CollectionReusableView> viewForSupplementaryElement(ui::CollectionView&, const std::string& kind,
                                                                            const ui::IndexPath&) override;
    void willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

private:
    KXRoomItemPtr itemAt(const ui::IndexPath& ip) const;
    std::string titleOfSection(int section) const;
    void firstPageArrived(const Json::Value& reply, bool useCache);
    void morePageArrived(const Json::Value& reply);
    void updateFooter();
    void endHeader();
    void reload();

    std::vector<KXRoomItemPtr> hotroomsArr_;
    std::vector<std::shared_ptr<KXBBCatogoryModel>> catogoryArr_;
    std::vector<KXRoomItemPtr> roomsArr_;
    KXPager pager_{kPageNum};
    bool headLoaded_ = false, middleLoaded_ = false, bottomLoaded_ = false;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::CollectionView> mainCollectionView_;
};
