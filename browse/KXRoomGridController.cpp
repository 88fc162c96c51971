#include "browse/KXRoomGridController.h"

#include "app/ui/KXRefreshHeader.h"
#include "app/ui/KXSafe.h"
#include "app/ui/KXStateView.h"
#include "browse/KXRoomCell.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"

KXRoomGridController::KXRoomGridController(Options options) : options_(std::move(options)) {}

void KXRoomGridController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    if (options_.homeBar) {
        addHomeNavigation();
    } else {
        addBaseNavigation();
    }
    auto& screen = ui::Screen::main();
    double width = options_.gridAsWideAsScreen ? screen.longSide() : view()->bounds().width();
    double height = screen.shortSide() - kNaviBarHeight;
    containerView_ = ui::View::create({0, kNaviBarHeight, width, height});
    containerView_->setBackgroundColor(ui::Color::rgb(235, 239, 245));
    containerView_->setIdentifier("containerView");
    view()->addSubview(containerView_);

    ui::FlowLayout layout;
    double itemW = (width - options_.gridWidthCut) / 4;
    layout.itemSize = {itemW, itemW / options_.itemAspect};
    layout.minimumInteritemSpacing = 15;
    layout.sectionInset = {15, 15, 15, 15};
    mainCollectionView_ = ui::CollectionView::create({0, 0, width, height}, layout);
    mainCollectionView_->setBackgroundColor(ui::Color::clear());
    mainCollectionView_->setContentInset({0, 0, 0, 0});
    mainCollectionView_->setIdentifier("mainCollectionView");
    mainCollectionView_->registerClass<KXRoomCell>(KXRoomCell::kReuseIdentifier);
    auto self = std::static_pointer_cast<KXRoomGridController>(shared_from_this());
    mainCollectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    mainCollectionView_->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    containerView_->addSubview(mainCollectionView_);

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
    isAllLoad_ = false;
    nextPage_ = 1;
    loadingMore_ = false;
    uint64_t generation = ++generation_;
    auto weak = weakSelf<KXRoomGridController>();
    requestPage(
        1, first && options_.firstPageFromCache,
        [weak, generation](const Json::Value& reply) {
            auto s = weak.lock();
            if (s && s->generation_ == generation) s->pageArrived(reply, true);
        },
        [weak, generation](const Json::Value&) {
            auto s = weak.lock();
            if (!s || s->generation_ != generation) return;
            s->endHeader();
            // Nothing to show but what was there: never leave the first load's spinner up.
            if (auto cover = s->containerView_ ? KXState::stateViewOf(*s->containerView_) : nullptr;
                cover && cover->state() == KXStateView::kLoading) {
                KXState::hideStateView(*s->containerView_);
            }
        },
        [weak, generation](const NetError&) {
            auto s = weak.lock();
            if (!s || s->generation_ != generation) return;
            s->endHeader();
            s->showNetworkError(true);
        });
}

void KXRoomGridController::loadMoreData() {
    // One page at a time: a second prefetch of the same page would duplicate its rooms.
    if (loadingMore_ || isAllLoad_) return;
    loadingMore_ = true;
    uint64_t generation = generation_;
    auto weak = weakSelf<KXRoomGridController>();
    requestPage(
        nextPage_, false,
        [weak, generation](const Json::Value& reply) {
            auto s = weak.lock();
            if (!s || s->generation_ != generation) return;
            s->loadingMore_ = false;
            s->pageArrived(reply, false);
        },
        [weak, generation](const Json::Value&) {
            auto s = weak.lock();
            if (!s || s->generation_ != generation) return;
            s->loadingMore_ = false;
            s->endFooter();
        },
        [weak, generation](const NetError&) {
            auto s = weak.lock();
            if (!s || s->generation_ != generation) return;
            s->loadingMore_ = false;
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
    auto rooms = KXRoomItem::listFromJson(data["rooms"]);
    if (refresh) {
        dataArr_ = std::move(rooms);
        totalCount_ = KXSafe::integerFor(data, "cnt");
        nextPage_ = 2;
    } else {
        dataArr_.insert(dataArr_.end(), rooms.begin(), rooms.end());
        ++nextPage_;
    }
    isAllLoad_ = options_.pageSize * (nextPage_ - 1) >= totalCount_;
    auto weak = weakSelf<KXRoomGridController>();
    base::dispatchMain([weak, refresh] {
        if (auto s = weak.lock()) s->updateViewsAfterPage(refresh);
    });
}

void KXRoomGridController::updateViewsAfterPage(bool refresh) {
    if (!containerView_) return;
    KXState::hideStateView(*containerView_);
    if (refresh && options_.emptyState && dataArr_.empty()) {
        KXState::showStateViewWithState(*containerView_, KXStateView::kEmpty);
    }
    mainCollectionView_->setHidden(false);
    endHeader();
    mainCollectionView_->reloadData();
    if (auto f = footer()) {
        if (isAllLoad_) {
            f->endRefreshingWithNoMoreData();
            f->setHidden(true);
        } else {
            f->resetNoMoreData();
            f->endRefreshing();
            f->setHidden(false);
        }
    }
}

void KXRoomGridController::showNetworkError(bool refresh) {
    if (!containerView_) return;
    auto weak = weakSelf<KXRoomGridController>();
    KXState::showStateViewWithState(*containerView_, KXStateView::kNetworkError, [weak, refresh] {
        auto s = weak.lock();
        if (!s) return;
        KXState::showStateViewWithState(*s->containerView_, KXStateView::kLoading);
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
    if (ip.item() == (int)dataArr_.size() - (int)options_.prefetchDistance && !isAllLoad_) loadMoreData();
}

void KXRoomGridController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    if (options_.roomLabel.empty()) return;
    if (ip.item() < 0 || ip.item() >= (int)dataArr_.size()) return;
    openRoomWithId(dataArr_[ip.item()]->ID, options_.roomLabel);
}
