/*
 * Runs a keyword search and shows its paged results in a grid. A posted notification or a direct
 * call restarts the pager and requests page 1, whose reply replaces the list; tiles shown near the
 * end, or the footer, request further pages, which are appended. Each reply callback carries the
 * pager generation it was started under and does nothing once a newer search has begun. The
 * request text is read from currentKeyword_, so that has to be set before a request goes out.
 */
#include "browse/KXBaseSearchController.h"

#include "app/net/HomeTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXRefreshHeader.h"
#include "app/ui/KXSafe.h"
#include "app/ui/KXStateView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kGridBackground = ui::Color::rgb(235, 239, 245);
constexpr const char* kNoKeyword = "操作失败,请重试";
}  // namespace

KXBaseSearchController::KXBaseSearchController(Options options) : options_(options), pager_(options.pageSize) {}

// Pairs with the addObserver call in viewDidLoad, which registers this same pointer as the owner.
KXBaseSearchController::~KXBaseSearchController() { base::NotificationCenter::defaultCenter().removeObserver(this); }

void KXBaseSearchController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    auto& screen = ui::Screen::main();
    auto b = view()->bounds();
    // Has to follow the base viewDidLoad, which sizes the page to leave room for the dock; this
    // widens it again.
    view()->setBounds({b.x(), b.y(), screen.longSide(), screen.shortSide()});  // the whole screen

    // With a long side of 1024, a cut of 150 and 4 columns, a tile is (1024 - 150) / 4 = 218.5
    // wide and, at the default aspect, about 170.2 high.
    const double width = (screen.longSide() - options_.widthCut) / options_.columns;
    ui::FlowLayout layout;
    // The ratios as the single-precision values the layout has always used.
    layout.itemSize = {width, width / double(float(options_.itemAspect))};
    layout.minimumInteritemSpacing = 15;
    layout.sectionInset = {15, 15, 15, 15};
    mainCollectionView_ =
        ui::CollectionView::create({0, 0, view()->bounds().width(), screen.shortSide() - 150}, layout);
    mainCollectionView_->setIdentifier("mainCollectionView");
    mainCollectionView_->setBackgroundColor(kGridBackground);
    registerCells(*mainCollectionView_);
    auto self = std::static_pointer_cast<KXBaseSearchController>(shared_from_this());
    mainCollectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    mainCollectionView_->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    view()->addSubview(mainCollectionView_);
    // Made once the grid has its frame, because the view copies the grid's bounds. Later first
    // pages only switch its hidden flag.
    showNoDataInView(mainCollectionView_, kNoDataText, false);

    // The footer and the notification centre get weak references, so neither keeps the page alive.
    auto weak = weakSelf<KXBaseSearchController>();
    if (options_.footer) {
        mainCollectionView_->setRefreshFooter(KXRefreshFooter::create([weak] {
            if (auto s = weak.lock()) s->loadMoreData();
        }));
    }
    base::NotificationCenter::defaultCenter().addObserver(
        kBeginSearch,
        [weak](const base::Notification& n) {
            if (auto s = weak.lock()) s->LoadDataWithKeyword(n);
        },
        this);
}

std::shared_ptr<ui::RefreshFooter> KXBaseSearchController::footer() const {
    return mainCollectionView_ ? mainCollectionView_->refreshFooter() : nullptr;
}

void KXBaseSearchController::LoadDataWithKeyword(const base::Notification& notification) {
    // The pointer form of any_cast gives null for another type instead of throwing. An object of
    // the wrong type, or one without a text keyword, therefore counts as an absent keyword, while
    // an empty text counts as present.
    const Json::Value* object = std::any_cast<Json::Value>(&notification.object);
    std::optional<std::string> keyword;
    if (object && object->isObject() && (*object)["keyword"].isString()) keyword = (*object)["keyword"].asString();
    loadDataWithKeyword(keyword);
}

void KXBaseSearchController::loadDataWithKeyword(const std::optional<std::string>& keyword) {
    totalCount_ = 0;
    // A new generation: replies still on their way for the earlier keyword are dropped.
    const uint64_t generation = pager_.restart();
    currentKeyword_ = keyword.value_or("");
    // Only an absent keyword raises the alert; an empty one is searched for. By this point the
    // pager has restarted and currentKeyword_ is empty, so replies to the previous search are
    // dropped in this case as well.
    if (!keyword && options_.needsKeyword) {
        CommonFunc::showAlert(kNoKeyword);
        return;
    }
    auto weak = weakSelf<KXBaseSearchController>();
    auto current = [weak, generation]() -> std::shared_ptr<KXBaseSearchController> {
        auto s = weak.lock();
        return s && s->pager_.isCurrent(generation) ? s : nullptr;
    };
    request(
        1,
        [current](const Json::Value& reply) {
            if (auto s = current()) s->firstPageArrived(reply);
        },
        nullptr,
        [current](const NetError&) {
            if (auto s = current()) s->firstPageFailed();
        });
}

void KXBaseSearchController::firstPageArrived(const Json::Value& reply) {
    if (!reply.isObject()) return;
    dataArr_ = KXSearchAnchor::listFromJson(reply["data"]);
    if (auto none = noneView()) none->setHidden(!dataArr_.empty());
    totalCount_ = KXSafe::integerFor(reply, "cnt");
    pager_.firstPageArrived(totalCount_);
    // Told after dataArr_, the total and the pager are updated, so a delegate that reads them back
    // sees the new search.
    if (auto d = delegate.lock()) d->searchControllerDataCount(*this, totalCount_);
    if (mainCollectionView_) {
        KXState::hideStateView(*mainCollectionView_);
        mainCollectionView_->reloadData();
    }
    endFooter();
}

void KXBaseSearchController::firstPageFailed() {
    endFooter();
    if (!mainCollectionView_) return;
    auto weak = weakSelf<KXBaseSearchController>();
    // Copied, so the retry repeats the search that failed. The optional holds a value even for an
    // empty text, so a retry never ends in the missing-keyword alert.
    const std::optional<std::string> keyword = currentKeyword_;
    KXState::showNetworkErrorWithRetry(*mainCollectionView_, [weak, keyword] {
        if (auto s = weak.lock()) s->loadDataWithKeyword(keyword);
    });
}

void KXBaseSearchController::loadMoreData() {
    if (!pager_.beginMore()) {
        // One page at a time: the reply in flight ends the footer; with none, nothing will.
        if (!pager_.loadingMore()) endFooter();
        return;
    }
    const uint64_t generation = pager_.generation();
    auto weak = weakSelf<KXBaseSearchController>();
    // More than a check: it runs endMore on the pager. Each callback therefore calls it once and
    // keeps the result, and does so before touching the list.
    auto current = [weak, generation]() -> std::shared_ptr<KXBaseSearchController> {
        auto s = weak.lock();
        return s && s->pager_.endMore(generation) ? s : nullptr;
    };
    request(
        pager_.nextPage(),
        [current](const Json::Value& reply) {
            auto s = current();
            if (!s) return;
            if (reply.isObject()) {
                auto more = KXSearchAnchor::listFromJson(reply["data"]);
                s->dataArr_.insert(s->dataArr_.end(), more.begin(), more.end());
                s->pager_.nextPageArrived();
                // Showing the tiles again displays the prefetch tile again: without an end the
                // list would ask for page after page.
                if (more.empty()) s->pager_.endReached();
                if (s->mainCollectionView_) s->mainCollectionView_->reloadData();
            }
            s->endFooter();
        },
        [current](const Json::Value&) {
            if (auto s = current()) s->endFooter();  // a spinner that never stops helps nobody
        },
        [current](const NetError&) {
            if (auto s = current()) s->endFooter();
        });
}

void KXBaseSearchController::request(int64_t page, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) {
    // Only "video" and "anchor" are told apart; any other kind is searched as live rooms. The page
    // size sent is the one the pager was built with.
    if (options_.kind == "video") {
        HomeTool::searchVideoByKeywords(currentKeyword_, page, options_.pageSize, std::move(success), std::move(error),
                                        std::move(failure));
    } else {
        HomeTool::searchByKeywords(currentKeyword_, options_.kind == "anchor", page, options_.pageSize,
                                   std::move(success), std::move(error), std::move(failure));
    }
}

void KXBaseSearchController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    // The index is checked against the current list before it is used to look up a room.
    if (options_.roomLabel.empty() || ip.item() < 0 || ip.item() >= (int)dataArr_.size()) return;
    openRoomWithId(dataArr_[ip.item()]->ID(), options_.roomLabel);
}

void KXBaseSearchController::endFooter() {
    // There is no footer before viewDidLoad or when the option is off, so callers need not check
    // for one.
    if (auto f = footer()) f->endRefreshing();
}

void KXBaseSearchController::willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath& ip) {
    // Exactly one index matches: with 60 results and a distance of 5 it is item 55, since 55 + 5 =
    // 60. The same tile can be displayed again while a page is loading; loadMoreData then returns
    // without a second request.
    if ((int64_t)dataArr_.size() == ip.item() + options_.prefetchDistance && !pager_.allLoaded()) loadMoreData();
}
