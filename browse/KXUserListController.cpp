/*
 * Runs the life of a list that depends on the signed-in user, while subclasses supply the request,
 * the sections and the grid setup. viewDidLoad builds the views, shows the stored copy and asks
 * for a fresh list; pulling down, signing in and the retry button come back to reloadHistoryData.
 * Each request carries a generation from pager_, and its callbacks do nothing once a newer reload
 * or a sign-out has moved that on. Callbacks hold the page weakly, so a pending request doesn't
 * keep it alive.
 */
#include "browse/KXUserListController.h"

#include "app/ui/CommonFunc.h"
#include "app/ui/KXRefreshHeader.h"
#include "app/ui/KXSafe.h"
#include "app/ui/KXStateView.h"
#include "browse/KXBrowseHooks.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace {
// A picture without art still takes a place.
constexpr double kFallbackPictureSide = 120;
}  // namespace

KXUserListController::KXUserListController(double height, std::string emptyImage)
    : height_(height), emptyImage_(std::move(emptyImage)) {}

// The page registers itself as the observer in observe(), so it has to be taken off the
// notification center before it goes.
KXUserListController::~KXUserListController() { base::NotificationCenter::defaultCenter().removeObserver(this); }

void KXUserListController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto b = view()->bounds();
    // Must come before buildViews, which sizes the grid and the empty background from these
    // bounds.
    view()->setBounds({b.x(), b.y(), ui::Screen::main().longSide() - kDockWidth, height_});
    buildViews();
    auto& hooks = KXBrowseHooks::shared();
    if (hooks.signedIn()) {
        noneBg_->setHidden(true);
        // The stored sections go in before the reload, so the reload finds something to show and
        // doesn't put up the loading cover.
        if (auto user = hooks.currentUser()) showStoredList(*user);
        collectionView_->reloadData();
        reloadHistoryData();
    } else {
        noneBg_->setHidden(false);
    }
    observe();
}

void KXUserListController::buildViews() {
    auto b = view()->bounds();
    collectionView_ = ui::CollectionView::create({0, 0, b.width(), b.height()});
    collectionView_->setIdentifier("collectionView");
    collectionView_->setBackgroundColor(ui::Color::clear());
    collectionView_->backgroundView = nullptr;
    collectionView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setupGrid(*collectionView_);
    // shared_from_this needs the page to be owned by a shared_ptr already, so the views can't be
    // built in the constructor.
    auto self = std::static_pointer_cast<KXUserListController>(shared_from_this());
    collectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    collectionView_->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    auto weak = weakSelf<KXUserListController>();
    // The page owns the grid and the grid its header, so a strong capture here would form a cycle
    // and the page would never be freed.
    collectionView_->setRefreshHeader(KXRefreshHeader::create([weak] {
        if (auto s = weak.lock()) s->reloadHistoryData();
    }));
    view()->addSubview(collectionView_);

    noneBg_ = ui::View::create({0, 0, b.width(), b.height()});
    noneBg_->setIdentifier("noneBg");
    noneBg_->setBackgroundColor(ui::Color::whiteColor());
    noneBg_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto picture = ui::Image::named(emptyImage_);
    ui::Size size = picture->size();
    // A picture with no size gets a square of 120; in a page 600 wide it starts at x 240.
    if (size.width <= 0 || size.height <= 0) size = {kFallbackPictureSide, kFallbackPictureSide};
    auto image =
        ui::ImageView::create({(b.width() - size.width) / 2, (b.height() - size.height) / 2, size.width, size.height});
    image->setIdentifier(emptyImage_);
    image->setImage(picture);
    image->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                               ui::FlexibleBottomMargin);
    noneBg_->addSubview(image);
    // Added after the grid, so it covers the grid whenever it isn't hidden.
    view()->addSubview(noneBg_);
}

void KXUserListController::observe() {
    auto weak = weakSelf<KXUserListController>();
    KXBrowseHooks::observeSignIn(
        this,
        [weak] {
            if (auto s = weak.lock()) s->userDidSignIn();
        },
        [weak] {
            if (auto s = weak.lock()) s->userDidSignOut();
        });
}

std::shared_ptr<ui::RefreshHeader> KXUserListController::header() const {
    return collectionView_ ? collectionView_->refreshHeader() : nullptr;
}

void KXUserListController::endHeader() {
    if (auto h = header()) h->endRefreshing();
}

// The background follows the sections alone, so an empty list from the server shows it just as a
// sign-out does.
void KXUserListController::updateEmptyBackground() {
    if (noneBg_) noneBg_->setHidden(hasSections());
}

void KXUserListController::reloadHistoryData() {
    auto& hooks = KXBrowseHooks::shared();
    if (!hooks.signedIn()) {
        // A pull while signed out sends no request, so no reply would end the header's refreshing
        // state.
        endHeader();
        return;
    }
    // With sections on screen they stay visible during the reload, and only the header shows
    // progress.
    if (!hasSections()) KXState::showStateViewWithState(*view(), KXStateView::kLoading);
    const uint64_t generation = pager_.restart();
    auto weak = weakSelf<KXUserListController>();
    // Gives the page only while it lives and this request is the latest one. After two quick
    // reloads the first reply gets null here and touches neither the sections nor the covers,
    // whatever order the replies arrive in.
    auto current = [weak, generation]() -> std::shared_ptr<KXUserListController> {
        auto s = weak.lock();
        return s && s->pager_.isCurrent(generation) ? s : nullptr;
    };
    requestList(
        [current](const Json::Value& reply) {
            auto s = current();
            if (!s) return;
            auto user = KXBrowseHooks::shared().currentUser();
            // The subclass has to take the reply before reloadData, as the grid reads its sections
            // during the reload. The user pointer may be null.
            if (s->takeReply(reply, user.get())) {
                s->endHeader();
                s->collectionView_->reloadData();
                s->listDidReload();
            } else {
                base::log(base::LogLevel::Warning, "browse: a user list reply without a list was dropped");
                s->endHeader();
            }
            KXState::hideStateView(*s->view());
            s->updateEmptyBackground();
        },
        [current](const Json::Value& reply) {
            auto s = current();
            if (!s) return;
            CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), s->view());
            s->endHeader();
            KXState::hideStateView(*s->view());
            // An error reply from the server empties the list as a sign-out does, unlike a network
            // failure, which leaves the sections in place.
            s->userDidSignOut();
        },
        [current](const NetError&) {
            auto s = current();
            if (!s) return;
            s->endHeader();
            auto weak = s->weakSelf<KXUserListController>();
            KXState::showNetworkErrorWithRetry(*s->view(), [weak] {
                if (auto again = weak.lock()) again->reloadHistoryData();
            });
        });
}

void KXUserListController::userDidSignIn() {
    // Hidden before the reply is known; updateEmptyBackground brings it back if the list turns out
    // empty.
    if (noneBg_) noneBg_->setHidden(true);
    reloadHistoryData();
}

void KXUserListController::userDidSignOut() {
    pager_.restart();  // a reply still on its way belongs to the user who left
    // Cleared before the grid reloads, so the reload finds no sections of the previous user.
    clearSections();
    if (collectionView_) collectionView_->reloadData();
    if (noneBg_) noneBg_->setHidden(false);
}
