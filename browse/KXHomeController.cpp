/*
 * Runs the home page: a banner carousel above a table of game sections, with an optional launch ad
 * over everything at start. Loading fetches the sections first and asks for banners once those
 * arrive, so a failed banner request leaves the sections in place. Section rows and banners lead
 * to a room or a category page through the handlers below. The ad is created in viewDidLoad,
 * starts counting when the page appears, and hides the main interface until it is removed.
 * Callbacks that may outlive the page hold it weakly.
 */
#include "browse/KXHomeController.h"

#include <regex>

#include "app/net/HomeTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "app/ui/KXRefreshHeader.h"
#include "app/ui/KXStateView.h"
#include "app/ui/KXString.h"
#include "browse/KXBrowseHooks.h"
#include "browse/KXCategoryController.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kPageBackground = ui::Color::rgb(235, 239, 245);
constexpr const char* kPageName = "首页";

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The text after marker, up to the end of its line.
std::string captureAfter(const std::string& text, const char* pattern) {
    std::smatch m;
    std::regex re(pattern);
    // The match points into text, so the captured part is copied out as a string. No match and an
    // empty capture both return "", and callers treat them alike.
    if (std::regex_search(text, m, re) && m.size() > 1) return m[1].str();
    return {};
}
}  // namespace

void KXHomeController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    view()->setBackgroundColor(kPageBackground);
    // When an ad was made, the main interface stays hidden until removeAdView shows it again;
    // without an ad it is never hidden here.
    if (addADView()) {
        if (auto main = mainController.lock()) main->view()->setHidden(true);
    }
    dataArr_.clear();
    focuses_.clear();
    addHomeNavigation();

    auto& screen = ui::Screen::main();
    double width = view()->bounds().width();
    containerView_ = ui::View::create({0, kNaviBarHeight, width, screen.shortSide() - kNaviBarHeight});
    containerView_->setIdentifier("containerView");
    view()->addSubview(containerView_);

    mainTbv_ = ui::TableView::create({0, 0, width, containerView_->bounds().height()});
    mainTbv_->setBackgroundColor(kPageBackground);
    mainTbv_->separatorStyle = ui::SeparatorStyle::None;
    mainTbv_->backgroundView = nullptr;
    mainTbv_->setIdentifier("mainTbv");
    // The controller must already be owned by a shared_ptr here, as it becomes data source and
    // delegate of its own views.
    auto self = std::static_pointer_cast<KXHomeController>(shared_from_this());
    mainTbv_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    mainTbv_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    mainTbv_->registerClass<KXHomeCell>(KXHomeCell::kReuseIdentifier);
    containerView_->addSubview(mainTbv_);

    // The header's 300 points are the carousel's 270 plus 15 above and 15 below.
    auto header = ui::View::create({0, 0, width, 300});
    header->setBackgroundColor(ui::Color::clear());
    focusView_ = AutoScrollView::create({15, 15, width - 30, 270}, ui::Image::named("load_img_icon.png"));
    focusView_->setIdentifier("focusView");
    focusView_->setRollingDelayTime(3);
    focusView_->setDelegate(std::static_pointer_cast<AutoScrollViewDelegate>(self));
    focusView_->setUserInteractionEnabled(false);  // until a banner reply arrives
    header->addSubview(focusView_);
    mainTbv_->setTableHeaderView(header);

    // The controller owns the table and the table owns the refresh header, so a strong capture
    // would form a cycle that is never freed.
    auto weak = weakSelf<KXHomeController>();
    mainTbv_->setRefreshHeader(KXRefreshHeader::create([weak] {
        if (auto s = weak.lock()) s->refreshDataWithCache(false);
    }));

    // Comes last because the loading state and the reply handlers use the container and table
    // built above.
    refreshDataWithCache(true);
}

void KXHomeController::viewWillAppear(bool animated) {
    KXBrowseController::viewWillAppear(animated);
    // The hook may be unset. The same page name is sent on disappearing, so that begin and end can
    // be paired.
    if (auto& f = KXBrowseHooks::shared().trackPageBegin) f(kPageName);
}

void KXHomeController::viewDidAppear(bool animated) {
    KXBrowseController::viewDidAppear(animated);
    // The page can appear more than once while the ad is up; the flag keeps the countdown from
    // being started a second time.
    if (!adView_ || adCountingDown_) return;
    // The main interface is hidden under the ad: put the ad beside it, over the window.
    if (auto main = mainController.lock()) {
        if (auto host = main->view()->superview()) {
            if (auto adv = adView_->view()) host->addSubview(adv);
        }
    }
    adCountingDown_ = true;
    adView_->startCountDown();
}

void KXHomeController::viewWillDisappear(bool animated) {
    KXBrowseController::viewWillDisappear(animated);
    if (auto& f = KXBrowseHooks::shared().trackPageEnd) f(kPageName);
}

void KXHomeController::refreshDataWithCache(bool useCache) {
    // The loading view goes with the cached first load. A pull to refresh and a retry pass false,
    // so the current content is not covered.
    if (useCache && containerView_) KXState::showStateViewWithState(*containerView_, KXStateView::kLoading);
    auto weak = weakSelf<KXHomeController>();
    HomeTool::loadAppIndex(
        [weak](const Json::Value& reply) {
            auto s = weak.lock();
            if (!s || !reply.isObject()) return;
            s->dataArr_ = KXHomeCatogoryModel::listFromJson(reply["data"]);
            // No error handlers are given: if banners fail, the carousel keeps what it had.
            HomeTool::loadAppBanner(
                [weak](const Json::Value& banner) {
                    if (auto me = weak.lock()) me->bannerArrived(banner);
                },
                nullptr, nullptr, false);
            // The views are changed on the main queue. The page is locked again there because it
            // may have been released before the block runs.
            base::dispatchMain([weak] {
                auto me = weak.lock();
                if (!me) return;
                KXState::hideStateView(*me->containerView_);
                me->endHeader();
                me->mainTbv_->reloadData();
            });
        },
        [weak](const Json::Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            s->endHeader();
            KXState::hideLoadingState(*s->containerView_);  // the alert says what went wrong
            CommonFunc::showAlert(KXSafe::stringFor(reply, "message"));
        },
        [weak](const NetError&) {
            auto s = weak.lock();
            if (!s) return;
            // The refresh header is ended on this path too, otherwise it would go on spinning
            // behind the error view.
            s->endHeader();
            s->showNetworkError();
        },
        useCache);
}

void KXHomeController::bannerArrived(const Json::Value& reply) {
    if (!reply.isObject()) return;
    auto banners = KXBannerModel::listFromJson(reply["data"]);
    // An empty list keeps the earlier banners and leaves the carousel as it was, including its
    // disabled touches if none ever arrived.
    if (banners.empty()) return;
    // Stored before the pictures are set, because a tapped picture index is looked up in this
    // list.
    focuses_ = std::move(banners);
    focusView_->setImages(KXBannerModel::getSpicesByArray(focuses_));
    focusView_->startRolling();
    focusView_->setUserInteractionEnabled(true);
}

void KXHomeController::showNetworkError() {
    auto weak = weakSelf<KXHomeController>();
    KXState::showNetworkErrorWithRetry(*containerView_, [weak] {
        if (auto s = weak.lock()) s->refreshDataWithCache(false);
    });
}

void KXHomeController::endHeader() {
    // Both the table and its header are checked, so this may be called at any stage of loading.
    if (mainTbv_ && mainTbv_->refreshHeader()) mainTbv_->refreshHeader()->endRefreshing();
}

int KXHomeController::numberOfRows(ui::TableView&, int) { return (int)dataArr_.size(); }

std::shared_ptr<ui::TableViewCell> KXHomeController::cellForRow(ui::TableView& tv, const ui::IndexPath& ip) {
    auto cell = tv.dequeueReusableCell(KXHomeCell::kReuseIdentifier, ip);
    if (auto home = std::dynamic_pointer_cast<KXHomeCell>(cell); home && ip.row < (int)dataArr_.size()) {
        // Set on each use because cells are recycled, and before setModel so that the filled cell
        // can already report taps.
        home->delegate = std::static_pointer_cast<KXHomeCellDelegate>(
            std::static_pointer_cast<KXHomeController>(shared_from_this()));
        home->setModel(dataArr_[ip.row]);
    }
    return cell;
}

double KXHomeController::heightForRow(ui::TableView&, const ui::IndexPath& ip) {
    // The height was worked out by the model. A section with fewer than four rooms has height 0,
    // so it keeps its row index but takes no space.
    return ip.row < (int)dataArr_.size() ? dataArr_[ip.row]->cellHeight : 0;
}

void KXHomeController::homeCellItemClicked(KXHomeCell&, const std::string& roomID) {
    openRoomWithId(roomID, "首页单元格");
}

// gameIds is JSON text: for ["12","34"] the category page opens for game 12, titled like the
// section. Text that does not parse, is not an array, is empty or starts with an empty id opens
// nothing.
void KXHomeController::homeCellCatogoryBtnClicked(KXHomeCell& cell) {
    auto model = cell.model();
    if (!model || !model->hasGame()) return;
    auto ids = KX::JSONObject(model->gameIds);
    if (!ids || !ids->isArray() || ids->empty()) return;
    std::string gameId = KXSafe::stringOf((*ids)[0]);
    if (KX::isEmpty(gameId)) return;
    auto page = std::make_shared<KXCategoryController>();
    page->gameItem = std::make_shared<KXGameItem>();
    page->gameItem->ID = gameId;
    page->naviTitle = model->title;
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

void KXHomeController::autoScrollClickIndex(AutoScrollView&, int64_t index) {
    // The carousel shows only banners that have a picture; count among those.
    int64_t shown = 0;
    // With banners A (picture), B (none) and C (picture), index 1 means C: A counts as 0, B is
    // skipped, C counts as 1. An index beyond the shown banners falls out of the loop and opens
    // nothing.
    for (const auto& banner : focuses_) {
        if (banner.spic.empty()) continue;
        if (shown++ == index) {
            openRoomWithId(banner.roomId, "首页轮播图");
            return;
        }
    }
}

// Returns true just when a new ad was made, which is what viewDidLoad needs to know before hiding
// the main interface. No hook, an existing ad or a null result from the hook all return false.
bool KXHomeController::addADView() {
    auto& make = KXBrowseHooks::shared().makeLaunchAd;
    if (!make || adView_) return false;
    // The long side is the width, as the interface is laid out in landscape.
    auto& screen = ui::Screen::main();
    // The ad is owned by this page and keeps these callbacks, so they must not own the page in
    // turn.
    auto weak = weakSelf<KXHomeController>();
    auto ad = make(
        {0, 0, screen.longSide(), screen.shortSide()},
        [weak] {
            if (auto s = weak.lock()) s->removeAdView();
        },
        [weak](const std::string& link) {
            auto s = weak.lock();
            if (s && s->adView_) s->jumpToURL(link, s->adView_->title());
        });
    if (!ad) return false;
    adView_ = ad;
    // A first place for the ad's view; viewDidAppear adds it to the main view's parent, where
    // hiding the main view does not hide it.
    if (auto v = ad->view()) view()->addSubview(v);
    return true;
}

void KXHomeController::removeAdView() {
    if (!adView_) return;
    // A local owner keeps the ad alive through the fade, even if the page is released meanwhile.
    auto ad = adView_;
    ad->stopCountDown();
    auto adv = ad->view();
    auto main = mainController.lock();
    auto weak = weakSelf<KXHomeController>();
    ui::Animator::animate(
        0.5,
        [main, adv] {
            // The main interface is shown at the start of the fade, so it is already visible
            // beneath the ad as that turns transparent.
            if (main) main->view()->setHidden(false);
            if (adv) adv->setAlpha(0);
        },
        [weak, ad, adv, main](bool) {
            if (adv) adv->removeFromSuperview();
            // adView_ is cleared just when it still holds the ad that was faded out, so a
            // different one stored since would be left alone.
            if (auto s = weak.lock(); s && s->adView_ == ad) s->adView_.reset();
            if (main) main->view()->setHidden(false);
        });
}

// Returns whether the link was recognised. Markers are tested in order and before the "http"
// prefix, so a web address containing "#roomid#" is handled as far as the first matching marker,
// not as a plain web link.
bool KXHomeController::jumpToURL(const std::string& link, const std::string&) {
    if (contains(link, "#jifen#")) return true;
    if (contains(link, "#gonggao#")) {
        // "#gonggao#15" captures "15" and dismisses the ad; a bare "#gonggao#" captures nothing,
        // shows the alert and leaves the ad up.
        if (captureAfter(link, "#gonggao#(.*)").empty()) {
            CommonFunc::showAlert("无效的公告ID");
        } else {
            removeAdView();
        }
        return true;
    }
    if (contains(link, "#yonghuzhongxin#")) {
        removeAdView();
        return true;
    }
    if (contains(link, "#renwu#")) return true;
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test covering http and https.
    if (link.rfind("http", 0) == 0) {
        removeAdView();
        return true;
    }
    if (contains(link, "#roomid#")) {
        if (captureAfter(link, "#roomid#(.*)").empty()) {
            CommonFunc::showAlert("无效的房间ID");
        } else {
            removeAdView();
        }
        return true;
    }
    return false;
}
