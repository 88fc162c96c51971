/*
 * Loads rooms page by page into a grid and shows loading, empty and error states over the same
 * container. viewDidLoad builds the views and starts the first refresh; further pages are asked
 * for by a tile near the end, the footer or a retry. Subclasses supply requestPage, and its
 * successful replies go to pageArrived, which updates dataArr_ and the pager, then posts
 * updateViewsAfterPage to the main queue. The callbacks carry the pager's generation, so an answer
 * the pager no longer accepts changes nothing.
 */
#include "browse/KXRoomGridController.h"

#include "app/ui/KXRefreshHeader.h"
#include "app/ui/KXSafe.h"
#include "app/ui/KXStateView.h"
#include "browse/KXRoomCell.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"

KXRoomGridController::KXRoomGridController(Options options)
    : options_(std::move(options)), pager_(options_.pageSize) {}

void KXRoomGridController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    if (options_.pageBackground) view()->setBackgroundColor(*options_.pageBackground);
    if (options_.navigationBar && options_.homeBar) {
        addHomeNavigation();
    } else if (options_.navigationBar) {
        addBaseNavigation();
    }
    auto& screen = ui::Screen::main();
    double width = options_.gridAsWideAsScreen ? screen.longSide() : view()->bounds().width();
    double height = screen.shortSide() - kNaviBarHeight;
    containerView_ = addContainerView(width, height);
    if (options_.gridFrame) containerView_->setFrame(*options_.gridFrame);
    if (options_.gridBackground) containerView_->setBackgroundColor(*options_.gridBackground);
    const ui::Rect grid = {0, 0, containerView_->frame().width(), containerView_->frame().height()};
    // The tile width comes from the base width even when gridFrame gives the grid another size: a
    // base of 1000 with the cut of 150 gives (1000 - 150) / 4 = 212.5.
    mainCollectionView_ = makeTileGrid(grid, (width - options_.gridWidthCut) / 4, options_.itemAspect);
    mainCollectionView_->registerClass<KXRoomCell>(KXRoomCell::kReuseIdentifier);
    // shared_from_this needs a shared_ptr owner, so the controller must already be held by one
    // when its view loads.
    auto self = std::static_pointer_cast<KXRoomGridController>(shared_from_this());
    mainCollectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    mainCollectionView_->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    containerView_->addSubview(mainCollectionView_);

    // The grid keeps the header and footer, and this controller keeps the grid; a strong pointer
    // in their callbacks would close a cycle and keep the page alive.
    auto weak = weakSelf<KXRoomGridController>();
    auto refresh = [weak] {
        if (auto s = weak.lock()) s->refreshData(false);
    };
    if (options_.headerShowsLastUpdate) {
        mainCollectionView_->setRefreshHeader(KXBBRefreshHeader::create(refresh));
    } else {
        mainCollectionView_->setRefreshHeader(KXRefreshHeader::create(refresh));
    }
    if (options_.footer) {
        auto loadMore = [weak] {
            if (auto s = weak.lock()) s->loadMoreData();
        };
        auto footer = options_.footerTexts ? KXRefreshFooter::create(loadMore)
                                           : KXRefreshFooter::createWithoutTexts(loadMore);
        mainCollectionView_->setRefreshFooter(footer);
        // Hidden until a page has arrived and updateViewsAfterPage hands the footer to the pager's
        // showOn.
        footer->setHidden(true);
    }
    refreshData(true);
}

std::shared_ptr<ui::RefreshHeader> KXRoomGridController::header() const {
    return mainCollectionView_ ? mainCollectionView_->refreshHeader() : nullptr;
}

std::shared_ptr<ui::RefreshFooter> KXRoomGridController::footer() const {
    return mainCollectionView_ ? mainCollectionView_->refreshFooter() : nullptr;
}

void KXRoomGridController::refreshData(bool first) {
    if (first && options_.firstLoadShowsLoading && containerView_) {
        KXState::showStateViewWithState(*containerView_, KXStateView::kLoading);
    }
    // All three callbacks keep this number; if another refresh restarts the pager before the
    // answer comes, the late answer touches neither the list nor the header.
    uint64_t generation = pager_.restart();
    auto weak = weakSelf<KXRoomGridController>();
    requestPage(
        1, first && options_.firstPageFromCache,
        [weak, generation](const Json::Value& reply) {
            auto s = weak.lock();
            if (s && s->pager_.isCurrent(generation)) s->pageArrived(reply, true);
        },
        [weak, generation](const Json::Value&) {
            auto s = weak.lock();
            if (!s || !s->pager_.isCurrent(generation)) return;
            s->endHeader();
            if (s->containerView_) KXState::hideLoadingState(*s->containerView_);
        },
        [weak, generation](const NetError&) {
            auto s = weak.lock();
            if (!s || !s->pager_.isCurrent(generation)) return;
            s->endHeader();
            s->showNetworkError(true);
        });
}

void KXRoomGridController::loadMoreData() {
    // beginMore may refuse, and then nothing is requested. Once it accepts, each callback goes
    // through endMore before its own work, so an error or a failure ends the load just as a
    // success does.
    if (!pager_.beginMore()) return;
    uint64_t generation = pager_.generation();
    auto weak = weakSelf<KXRoomGridController>();
    requestPage(
        pager_.nextPage(), false,
        [weak, generation](const Json::Value& reply) {
            auto s = weak.lock();
            if (s && s->pager_.endMore(generation)) s->pageArrived(reply, false);
        },
        [weak, generation](const Json::Value&) {
            auto s = weak.lock();
            if (s && s->pager_.endMore(generation)) s->endFooter();
        },
        [weak, generation](const NetError&) {
            auto s = weak.lock();
            if (!s || !s->pager_.endMore(generation)) return;
            if (s->options_.footer) {
                s->endFooter();  // the list stays; the footer can be pulled again
            } else {
                s->endHeader();
                s->showNetworkError(false);
            }
        });
}

void KXRoomGridController::pageArrived(const Json::Value& reply, bool refresh) {
    if (!reply.isObject()) return;
    Json::Value data = KXSafe::dictFor(reply, "data");
    // A missing items key reads as null, which listFromJson turns into an empty list.
    auto rooms = KXRoomItem::listFromJson(data[options_.itemsKey]);
    if (refresh) {
        dataArr_ = std::move(rooms);
        // The total is taken from a refresh only; later pages pass none on.
        pager_.firstPageArrived(KXSafe::integerFor(data, "cnt"));
    } else {
        dataArr_.insert(dataArr_.end(), rooms.begin(), rooms.end());
        pager_.nextPageArrived();
    }
    auto weak = weakSelf<KXRoomGridController>();
    // Until this posted update reloads the grid, dataArr_ may already be shorter than the count
    // the grid last got, hence the index checks in cellForItem and didSelectItem.
    base::dispatchMain([weak, refresh] {
        if (auto s = weak.lock()) s->updateViewsAfterPage(refresh);
    });
}

void KXRoomGridController::updateViewsAfterPage(bool refresh) {
    if (!containerView_) return;
    // Hiding comes before the empty check; the other way round it would take away the empty state
    // just put up.
    KXState::hideStateView(*containerView_);
    if (refresh && options_.emptyState && dataArr_.empty()) {
        KXState::showStateViewWithState(*containerView_, KXStateView::kEmpty);
    }
    mainCollectionView_->setHidden(false);
    endHeader();
    mainCollectionView_->reloadData();
    if (auto f = footer()) pager_.showOn(*f);
}

void KXRoomGridController::showNetworkError(bool refresh) {
    if (!containerView_) return;
    auto weak = weakSelf<KXRoomGridController>();
    // A retried refresh passes first as false, so it neither asks for the cached page nor shows
    // the loading state.
    KXState::showNetworkErrorWithRetry(*containerView_, [weak, refresh] {
        auto s = weak.lock();
        if (!s) return;
        if (refresh) {
            s->refreshData(false);
        } else {
            s->loadMoreData();  // the same page again: the counter moved only on success
        }
    });
}

void KXRoomGridController::endHeader() {
    if (auto h = header()) h->endRefreshing();
}

void KXRoomGridController::endFooter() {
    if (auto f = footer()) f->endRefreshing();
}

void KXRoomGridController::baseHomeLogoClick() {
    if (mainCollectionView_) mainCollectionView_->setContentOffset({0, 0}, false);
}

int KXRoomGridController::numberOfItems(ui::CollectionView&, int) { return (int)dataArr_.size(); }

std::shared_ptr<ui::CollectionViewCell> KXRoomGridController::cellForItem(ui::CollectionView& cv,
                                                                          const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXRoomCell::kReuseIdentifier, ip);
    if (auto room = std::dynamic_pointer_cast<KXRoomCell>(cell)) {
        if (auto tile = room->itemView(); tile && ip.item() < (int)dataArr_.size()) {
            tile->setRoomItem(dataArr_[ip.item()]);
        }
    }
    return cell;
}

void KXRoomGridController::willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath& ip) {
    // Equality makes a single tile the trigger: with 40 items and a distance of 9 it is index 31,
    // and once 40 more have arrived it is index 71.
    if (ip.item() == (int)dataArr_.size() - (int)options_.prefetchDistance && !pager_.allLoaded()) loadMoreData();
}

void KXRoomGridController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    // Deselected before the checks, so a tap that opens nothing leaves no tile selected.
    cv.deselectItem(ip, false);
    if (options_.roomLabel.empty()) return;
    if (ip.item() < 0 || ip.item() >= (int)dataArr_.size()) return;
    openRoomWithId(dataArr_[ip.item()]->ID, options_.roomLabel);
}
