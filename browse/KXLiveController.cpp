/*
 * Fills a sectioned tile grid from three separate lists and pages the last of them. refreshData
 * restarts the pager and sends three requests; each success stores its list, sets its loaded flag
 * and reloads the grid, while a failure may put a retry over the page. loadMoreData appends
 * further pages, started by the footer or by a tile near the end. The pager decides whether a page
 * may be asked for and whether a load-more's reply still counts. Replies hold the controller
 * weakly, so one that comes after it is gone does nothing.
 */
#include "browse/KXLiveController.h"

#include "app/net/HomeTool.h"
#include "app/ui/KXRefreshHeader.h"
#include "app/ui/KXSafe.h"
#include "app/ui/KXStateView.h"
#include "browse/KXHomeCatogoryModel.h"
#include "browse/KXRoomCell.h"
#include "browse/KXSectionHeaderView.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kItemAspect = 1.2835366;
constexpr double kHeaderHeight = 44;
}  // namespace

int64_t KXLiveController::itemCount(int64_t count) { return KXHomeCatogoryModel::itemCountFor(count); }

void KXLiveController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    addHomeNavigation();
    auto& screen = ui::Screen::main();
    double width = view()->bounds().width();
    double height = screen.shortSide() - kNaviBarHeight;
    // Must exist before refreshData(true) below, which puts the loading state on it.
    containerView_ = addContainerView(width, height);
    ui::FlowLayout layout;
    layout.headerReferenceSize = {width, kHeaderHeight};
    mainCollectionView_ =
        makeTileGrid({0, 20, width, height - 20}, (screen.longSide() - 150) / 4, kItemAspect, layout);
    mainCollectionView_->registerClass<KXRoomCell>(KXRoomCell::kReuseIdentifier);
    mainCollectionView_->registerSupplementaryClass<KXSectionHeaderView>(ui::kSectionHeader,
                                                                         KXSectionHeaderView::kReuseIdentifier);
    auto self = std::static_pointer_cast<KXLiveController>(shared_from_this());
    mainCollectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    mainCollectionView_->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    containerView_->addSubview(mainCollectionView_);

    // The grid owns its header and footer and this controller owns the grid, so a strong capture
    // in their blocks would keep the controller alive for good.
    auto weak = weakSelf<KXLiveController>();
    auto header = KXBBRefreshHeader::create([weak] {
        if (auto s = weak.lock()) s->refreshData(false);
    });
    mainCollectionView_->setRefreshHeader(header);
    auto footer = KXRefreshFooter::create([weak] {
        if (auto s = weak.lock()) s->loadMoreData();
    });
    mainCollectionView_->setRefreshFooter(footer);
    // There is no next page to ask for until page 1 is in; firstPageArrived shows the footer.
    footer->setHidden(true);
    // Runs a refresh from the server once the page is on screen, after the stored copies.
    header->beginRefreshing();
    refreshData(true);
}

std::shared_ptr<ui::RefreshHeader> KXLiveController::header() const {
    return mainCollectionView_ ? mainCollectionView_->refreshHeader() : nullptr;
}

std::shared_ptr<ui::RefreshFooter> KXLiveController::footer() const {
    return mainCollectionView_ ? mainCollectionView_->refreshFooter() : nullptr;
}

void KXLiveController::refreshData(bool useCache) {
    // Puts the next page back to 1, which makes beginMore refuse until page 1 arrives, and makes
    // the replies to earlier load-mores stale.
    pager_.restart();
    // Only the load that may use stored copies covers the page; a pulled refresh leaves the tiles
    // visible.
    if (useCache && containerView_) KXState::showStateViewWithState(*containerView_, KXStateView::kLoading);
    auto weak = weakSelf<KXLiveController>();
    // A list that never arrived leaves nothing under the loading state: offer a retry there.
    auto failed = [weak](bool KXLiveController::*loaded) {
        auto s = weak.lock();
        if (!s) return;
        s->endHeader();
        // The argument names one list's flag. Once that list has arrived, a later failure only
        // ends the header and the old tiles stay, because a refresh does not clear the flags.
        if ((*s).*loaded || !s->containerView_) return;
        auto cover = KXState::stateViewOf(*s->containerView_);
        // Only a loading cover gives way to the retry; a cover in another state is left alone.
        if (!cover || cover->state() != KXStateView::kLoading) return;
        KXState::showNetworkErrorWithRetry(*s->containerView_, [weak] {
            if (auto s = weak.lock()) s->refreshData(false);
        });
    };

    HomeTool::loadBaibianRecommend(
        [weak](const Json::Value& reply) {
            auto s = weak.lock();
            if (!s || !reply.isObject()) return;
            s->hotroomsArr_ = KXRoomItem::listFromJson(KXSafe::dictFor(reply, "data")["banner"]);
            s->headLoaded_ = true;
            s->checkFirstLoadState();
            s->reload();
        },
        [failed](const Json::Value&) { failed(&KXLiveController::headLoaded_); },
        [failed](const NetError&) { failed(&KXLiveController::headLoaded_); }, useCache);

    HomeTool::loadBaibianArea(
        [weak](const Json::Value& reply) {
            auto s = weak.lock();
            if (!s || !reply.isObject()) return;
            s->catogoryArr_ = KXBBCatogoryModel::listFromJson(reply["data"]);
            // Filtering comes before the reload because section numbers are positions in the
            // filtered list.
            s->sortBBCatogoryModel();
            s->middleLoaded_ = true;
            s->checkFirstLoadState();
            s->reload();
        },
        [failed](const Json::Value&) { failed(&KXLiveController::middleLoaded_); },
        [failed](const NetError&) { failed(&KXLiveController::middleLoaded_); }, useCache);

    HomeTool::loadLiveListWithCategory(
        kZoneCategory, kPageNum, 1,
        [weak, useCache](const Json::Value& reply) {
            if (auto s = weak.lock()) s->firstPageArrived(reply, useCache);
        },
        [failed](const Json::Value&) { failed(&KXLiveController::bottomLoaded_); },
        [failed](const NetError&) { failed(&KXLiveController::bottomLoaded_); }, useCache);
}

void KXLiveController::firstPageArrived(const Json::Value& reply, bool useCache) {
    if (!reply.isObject()) return;
    Json::Value data = KXSafe::dictFor(reply, "data");
    roomsArr_ = KXRoomItem::listFromJson(data["rooms"]);
    // Two first pages can arrive in turn, a stored one and the server's. The stored one sets the
    // next page to 2, so a load-more may start before the second replaces roomsArr_; dropping it
    // moves the generation and its reply is ignored. A cnt of 40 or less ends the list here.
    pager_.firstPageArrived(KXSafe::integerFor(data, "cnt"));
    pager_.dropPendingMore();  // a load-more still in flight would append onto the old list
    if (auto f = footer()) f->setHidden(false);
    bottomLoaded_ = true;
    checkFirstLoadState();
    auto weak = weakSelf<KXLiveController>();
    base::dispatchMain([weak, fromStore = useCache] {
        auto s = weak.lock();
        if (!s) return;
        // A stored page leaves the header's own refresh from the server running.
        if (!fromStore) s->endHeader();
        s->reload();
        s->updateFooter();
    });
}

void KXLiveController::loadMoreData() {
    if (!pager_.beginMore()) return;
    // Captured with the request, so a refresh or a new page 1, which both move the pager's
    // generation, makes this reply stale.
    uint64_t generation = pager_.generation();
    auto weak = weakSelf<KXLiveController>();
    // Each answer must pass through this once, before anything else. Besides checking the
    // generation, endMore clears the pending flag, without which beginMore would refuse further
    // pages until the next refresh. The result is null when the controller is gone or the reply is
    // stale.
    auto current = [weak, generation]() -> std::shared_ptr<KXLiveController> {
        auto s = weak.lock();
        return s && s->pager_.endMore(generation) ? s : nullptr;
    };
    HomeTool::loadLiveListWithCategory(
        kZoneCategory, kPageNum, pager_.nextPage(),
        [current](const Json::Value& reply) {
            if (auto s = current()) s->morePageArrived(reply);
        },
        [current](const Json::Value&) {
            auto s = current();
            if (!s) return;
            s->endHeader();
            if (auto f = s->footer()) f->endRefreshing();  // can be pulled again
        },
        [current, weak](const NetError&) {
            auto s = current();
            if (!s) return;
            s->endHeader();
            if (auto f = s->footer()) f->endRefreshing();
            if (!s->containerView_) return;
            KXState::showNetworkErrorWithRetry(*s->containerView_, [weak] {
                if (auto s = weak.lock()) s->loadMoreData();  // the same page: the counter moves only on success
            });
        },
        false);
}

void KXLiveController::morePageArrived(const Json::Value& reply) {
    if (!reply.isObject()) return;
    auto rooms = KXRoomItem::listFromJson(KXSafe::arrayFor(KXSafe::dictFor(reply, "data"), "rooms"));
    roomsArr_.insert(roomsArr_.end(), rooms.begin(), rooms.end());
    // Counts pages, not rooms. With a cnt of 95, page 2 gives 40 x 2 = 80 and the list goes on;
    // page 3 gives 120 and ends it.
    pager_.nextPageArrived();
    auto weak = weakSelf<KXLiveController>();
    base::dispatchMain([weak] {
        auto s = weak.lock();
        if (!s || !s->containerView_) return;
        KXState::hideStateView(*s->containerView_);
        s->reload();
        if (auto f = s->footer()) f->setHidden(false);
        s->endHeader();
        s->updateFooter();
    });
}

void KXLiveController::updateFooter() {
    if (auto f = footer()) pager_.showOn(*f);
}

// Null entries go too, which lets the section methods use the entries of catogoryArr_ unchecked. A
// category of 3 rooms is removed, one of 4 stays.
void KXLiveController::sortBBCatogoryModel() {
    std::erase_if(catogoryArr_, [](const auto& c) { return !c || c->lists().size() <= 3; });
}

// The flags stay set, so after the first full load each later arrival of a list schedules a hide
// again, half a second on.
void KXLiveController::checkFirstLoadState() {
    if (!(headLoaded_ && middleLoaded_ && bottomLoaded_)) return;
    auto weak = weakSelf<KXLiveController>();
    base::dispatchAfter(0.5, [weak] {
        auto s = weak.lock();
        if (s && s->containerView_) KXState::hideStateView(*s->containerView_);
    });
}

void KXLiveController::endHeader() {
    if (auto h = header()) h->endRefreshing();
}

void KXLiveController::reload() {
    if (mainCollectionView_) mainCollectionView_->reloadData();
}

// The two extra sections are the hot rooms in front and the zone's rooms at the end: 3 categories
// make 5 sections, with 1 to 3 for the categories and 4 for the zone.
int KXLiveController::numberOfSections(ui::CollectionView&) { return (int)catogoryArr_.size() + 2; }

int KXLiveController::numberOfItems(ui::CollectionView&, int section) {
    int n = (int)catogoryArr_.size();
    if (section == 0) return (int)itemCount((int64_t)hotroomsArr_.size());
    if (section >= 1 && section <= n) return (int)catogoryArr_[section - 1]->itemCount;
    if (section == n + 1) return (int)roomsArr_.size();
    return 0;
}

// Must split the sections the same way as numberOfItems. The result is null for an unknown section
// or a position past what is shown, so callers check it.
KXRoomItemPtr KXLiveController::itemAt(const ui::IndexPath& ip) const {
    int n = (int)catogoryArr_.size();
    int i = ip.item();
    const std::vector<KXRoomItemPtr>* list = nullptr;
    int64_t shown = 0;
    if (ip.section == 0) {
        list = &hotroomsArr_;
        shown = itemCount((int64_t)hotroomsArr_.size());
    } else if (ip.section >= 1 && ip.section <= n) {
        list = &catogoryArr_[ip.section - 1]->lists();
        shown = catogoryArr_[ip.section - 1]->itemCount;
    } else if (ip.section == n + 1) {
        list = &roomsArr_;
        shown = (int64_t)roomsArr_.size();
    }
    // Both upper limits matter: for the hot rooms and the categories, shown is a count kept apart
    // from the list, and only the list's size guards the access below.
    if (!list || i < 0 || i >= shown || i >= (int)list->size()) return nullptr;
    return (*list)[i];
}

std::string KXLiveController::titleOfSection(int section) const {
    int n = (int)catogoryArr_.size();
    if (section == 0) return "热门直播";
    if (section >= 1 && section <= n) return catogoryArr_[section - 1]->title;
    return "全部主播";
}

std::shared_ptr<ui::CollectionViewCell> KXLiveController::cellForItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXRoomCell::kReuseIdentifier, ip);
    if (auto room = std::dynamic_pointer_cast<KXRoomCell>(cell)) {
        auto item = itemAt(ip);
        if (auto tile = room->itemView(); tile && item) tile->setRoomItem(item);
    }
    return cell;
}

std::shared_ptr<ui::CollectionReusableView> KXLiveController::viewForSupplementaryElement(ui::CollectionView& cv,
                                                                                          const std::string& kind,
                                                                                          const ui::IndexPath& ip) {
    auto view = cv.dequeueReusableSupplementaryView(kind, KXSectionHeaderView::kReuseIdentifier, ip);
    if (auto header = std::dynamic_pointer_cast<KXSectionHeaderView>(view)) {
        if (auto label = header->myTitleLabel()) label->setText(titleOfSection(ip.section));
    }
    return view;
}

void KXLiveController::willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath& ip) {
    if (ip.section != (int)catogoryArr_.size() + 1 || pager_.allLoaded()) return;
    // Equality picks a single tile for each list length: item 35 of 40 rooms, item 75 of 80.
    if ((int64_t)roomsArr_.size() != ip.item() + kPrefetchDistance) return;
    // Starting through an idle, visible footer lets it show the load, and its block calls
    // loadMoreData. Otherwise the call is direct, and beginMore turns it away if a page is
    // pending.
    auto f = footer();
    if (f && f->state() == ui::RefreshState::Idle && !f->isHidden()) {
        f->beginRefreshing();
    } else {
        loadMoreData();
    }
}

void KXLiveController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    if (auto item = itemAt(ip)) openRoomWithId(item->ID, kRoomLabel);
}
