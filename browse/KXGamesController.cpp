/*
 * Loads the game categories page by page into a grid and opens a category on a tap. Refreshes and
 * further pages both go through HomeTool::loadGameList and meet in pageArrived, which updates
 * dataArr_ and pager_ and then posts the reload to the main queue. pager_ decides whether another
 * page may be requested and whether a reply still counts. The callbacks hold the controller weakly
 * and do nothing once it is gone.
 */
#include "browse/KXGamesController.h"

#include "app/net/HomeTool.h"
#include "app/ui/KXRefreshHeader.h"
#include "app/ui/KXSafe.h"
#include "app/ui/KXStateView.h"
#include "browse/KXBrowseHooks.h"
#include "browse/KXCategoryController.h"
#include "browse/KXGamsCell.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kItemAspect = 0.6322581;
}

void KXGamesController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    addHomeNavigation();
    double width = view()->bounds().width();
    double height = ui::Screen::main().shortSide() - kNaviBarHeight;
    containerView_ = addContainerView(width, height);
    // A tile is a sixth of the width left after taking off 105 points: a view 825 wide gives tiles
    // of 120.
    mainCollectionView_ = makeTileGrid({0, 0, width, height}, (width - 105) / 6, kItemAspect);
    mainCollectionView_->registerClass<KXGamsCell>(KXGamsCell::kReuseIdentifier);
    auto self = std::static_pointer_cast<KXGamesController>(shared_from_this());
    mainCollectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    mainCollectionView_->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    containerView_->addSubview(mainCollectionView_);

    auto weak = weakSelf<KXGamesController>();
    mainCollectionView_->setRefreshHeader(KXRefreshHeader::create([weak] {
        if (auto s = weak.lock()) s->refreshDataWithCache(false);
    }));
    auto footer = KXRefreshFooter::create([weak] {
        if (auto s = weak.lock()) s->loadMoreData();
    });
    mainCollectionView_->setRefreshFooter(footer);
    // Stays hidden until pageArrived has taken in a page, so no load-more row shows under a grid
    // that has not loaded yet.
    footer->setHidden(true);
    // Comes last because the loading state needs containerView_, and the replies need the grid
    // with its header and footer.
    refreshDataWithCache(true);
}

void KXGamesController::viewWillAppear(bool animated) {
    KXBrowseController::viewWillAppear(animated);
    if (auto& hook = KXBrowseHooks::shared().trackPageBegin) hook(kPageName);
}

void KXGamesController::viewWillDisappear(bool animated) {
    KXBrowseController::viewWillDisappear(animated);
    if (auto& hook = KXBrowseHooks::shared().trackPageEnd) hook(kPageName);
}

std::shared_ptr<ui::RefreshHeader> KXGamesController::header() const {
    return mainCollectionView_ ? mainCollectionView_->refreshHeader() : nullptr;
}

std::shared_ptr<ui::RefreshFooter> KXGamesController::footer() const {
    return mainCollectionView_ ? mainCollectionView_->refreshFooter() : nullptr;
}

void KXGamesController::refreshDataWithCache(bool useCache) {
    // A new generation makes earlier requests stale: if page 2 is still on its way when the list
    // is refreshed, its reply must not be appended to the new list.
    uint64_t generation = pager_.restart();
    // The loading cover belongs to the cached first load; a pull passes false and keeps the
    // present tiles in view.
    if (useCache && containerView_) KXState::showStateViewWithState(*containerView_, KXStateView::kLoading);
    auto weak = weakSelf<KXGamesController>();
    auto current = [weak, generation]() -> std::shared_ptr<KXGamesController> {
        auto s = weak.lock();
        return s && s->pager_.isCurrent(generation) ? s : nullptr;
    };
    HomeTool::loadGameList(
        kPageNum, 1,
        [current](const Json::Value& reply) {
            if (auto s = current()) s->pageArrived(reply, true);
        },
        [current](const Json::Value&) {
            // An error reply ends the header and the loading state without offering a retry,
            // unlike the network failure below.
            auto s = current();
            if (!s) return;
            s->endHeader();
            if (s->containerView_) KXState::hideLoadingState(*s->containerView_);
        },
        [current](const NetError&) {
            auto s = current();
            if (!s) return;
            s->endHeader();
            s->showNetworkError(true);
        },
        useCache);
}

void KXGamesController::loadMoreData() {
    // The footer, the scrolling and the retry all lead here, so the pager has to turn away a call
    // that may not start a request.
    if (!pager_.beginMore()) return;
    uint64_t generation = pager_.generation();
    auto weak = weakSelf<KXGamesController>();
    auto current = [weak, generation]() -> std::shared_ptr<KXGamesController> {
        auto s = weak.lock();
        // Calls endMore where a refresh calls isCurrent, so this check also tells the pager that
        // the request has ended; each reply block calls it just once.
        return s && s->pager_.endMore(generation) ? s : nullptr;
    };
    HomeTool::loadGameList(
        kPageNum, pager_.nextPage(),
        [current](const Json::Value& reply) {
            if (auto s = current()) s->pageArrived(reply, false);
        },
        [current](const Json::Value&) {
            if (auto s = current()) s->endFooter();  // can be pulled again
        },
        [current](const NetError&) {
            auto s = current();
            if (!s) return;
            s->endFooter();
            s->showNetworkError(false);
        },
        false);
}

void KXGamesController::pageArrived(const Json::Value& reply, bool refresh) {
    if (!reply.isObject()) return;
    Json::Value data = KXSafe::dictFor(reply, "data");
    auto games = KXGameItem::listFromJson(KXSafe::arrayFor(data, "games"));
    // The first page replaces the list and brings the total in "cnt"; a later page is appended and
    // passes no total.
    if (refresh) {
        dataArr_ = std::move(games);
        pager_.firstPageArrived(KXSafe::integerFor(data, "cnt"));
    } else {
        dataArr_.insert(dataArr_.end(), games.begin(), games.end());
        pager_.nextPageArrived();
    }
    if (auto f = footer()) f->setHidden(false);
    auto weak = weakSelf<KXGamesController>();
    // The list and the pager are already updated when this block runs, so the reload sees the new
    // games. The controller may go away in between, hence another weak lock.
    base::dispatchMain([weak] {
        auto s = weak.lock();
        // Testing containerView_ covers the grid as well, since viewDidLoad sets both before its
        // first request.
        if (!s || !s->containerView_) return;
        KXState::hideStateView(*s->containerView_);
        s->endHeader();
        s->mainCollectionView_->reloadData();
        if (auto f = s->footer()) s->pager_.showOn(*f);
    });
}

void KXGamesController::showNetworkError(bool refresh) {
    if (!containerView_) return;
    auto weak = weakSelf<KXGamesController>();
    KXState::showNetworkErrorWithRetry(*containerView_, [weak, refresh] {
        auto s = weak.lock();
        if (!s) return;
        if (refresh) {
            s->refreshDataWithCache(false);
        } else {
            s->loadMoreData();  // the same page: the counter moves only on success
        }
    });
}

void KXGamesController::endHeader() {
    if (auto h = header()) h->endRefreshing();
}

void KXGamesController::endFooter() {
    if (auto f = footer()) f->endRefreshing();
}

void KXGamesController::baseHomeLogoClick() {
    if (mainCollectionView_) mainCollectionView_->setContentOffset({0, 0}, false);
}

int KXGamesController::numberOfItems(ui::CollectionView&, int) { return (int)dataArr_.size(); }

std::shared_ptr<ui::CollectionViewCell> KXGamesController::cellForItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXGamsCell::kReuseIdentifier, ip);
    if (auto game = std::dynamic_pointer_cast<KXGamsCell>(cell); game && ip.item() < (int)dataArr_.size()) {
        game->setModel(dataArr_[ip.item()]);
    }
    return cell;
}

void KXGamesController::willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath& ip) {
    // With 36 games loaded, item 32 triggers the next page. The test is for equality, so one tile
    // is the trigger; with fewer than 4 games the result is negative and no tile matches.
    if (ip.item() == (int)dataArr_.size() - (int)kPrefetchDistance && !pager_.allLoaded()) loadMoreData();
}

void KXGamesController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    // The game comes from the tile and not from dataArr_, so the page opened matches what the tile
    // shows; without a cell or a model nothing opens.
    auto cell = std::dynamic_pointer_cast<KXGamsCell>(cv.cellForItem(ip));
    auto game = cell ? cell->model() : nullptr;
    if (!game) return;
    auto category = std::make_shared<KXCategoryController>();
    category->naviTitle = game->name;
    category->gameItem = game;
    if (auto* nav = navigationController()) nav->pushViewController(category, true);
}
