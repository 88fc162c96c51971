/*
 * Builds the table, the empty-history view and the sign-in bar once, then shows or hides the last
 * two as the sign-in state and the replies change. A reply goes through requestData into
 * recordList_, sortRecordList splits it into three groups, and the table methods read their rows
 * from those groups. The pager's generation ties a reply to the latest request, and signing out
 * restarts it as well. viewDidLoad builds the views before the first request, because requestData
 * and its reply switch them.
 */
#include "browse/KXSearchHistoryController.h"

#include "app/net/UserTool.h"
#include "app/ui/KXStateView.h"
#include "browse/KXBrowseHooks.h"
#include "browse/KXHistoryDays.h"
#include "browse/KXHomeHistoryCell.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kDockWidth = 75;
const char* const kGroupTitles[3] = {"今天", "一周内", "更早"};

// Three tenths of the long side without the dock: on a screen 1024 long, 0.3 * (1024 - 75) =
// 284.7.
double listWidth() { return 0.3 * (ui::Screen::main().longSide() - kDockWidth); }
}  // namespace

KXSearchHistoryController::~KXSearchHistoryController() {
    // observe() registers with this as the observer, so the registration has to end before the
    // address can belong to another object.
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXSearchHistoryController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::whiteColor());
    addHistoryTableview();
    if (KXBrowseHooks::shared().signedIn()) {
        // Neither overlay was hidden when it was built: requestData hides the sign-in bar at once,
        // while the empty-history view stays over the table until a reply with records arrives.
        requestData();
    } else {
        if (auto v = loginView()) v->setHidden(false);
        if (auto v = noneView()) v->setHidden(false);
    }
    observe();
}

void KXSearchHistoryController::observe() {
    // The handlers hold the controller weakly. With a strong pointer the registration would keep
    // it alive, and the destructor that removes the observer would not run.
    std::weak_ptr<KXSearchHistoryController> weak =
        std::static_pointer_cast<KXSearchHistoryController>(shared_from_this());
    KXBrowseHooks::observeSignIn(
        this,
        [weak] {
            if (auto s = weak.lock()) s->requestData();
        },
        [weak] {
            if (auto s = weak.lock()) s->userLoginOut();
        });
}

void KXSearchHistoryController::addHistoryTableview() {
    const double width = listWidth();
    const double shortSide = ui::Screen::main().shortSide();
    mainTableView_ = ui::TableView::create({0, 0, width, view()->bounds().height() - kBarTop});
    mainTableView_->setIdentifier("mainTableView");
    mainTableView_->setBackgroundColor(ui::Color::whiteColor());
    mainTableView_->separatorStyle = ui::SeparatorStyle::None;
    mainTableView_->rowHeight = kRowHeight;
    mainTableView_->sectionHeaderHeight = kHeaderHeight;
    mainTableView_->registerClass<KXHomeHistoryCell>(KXHomeHistoryCell::kReuseIdentifier);
    auto self = std::static_pointer_cast<KXSearchHistoryController>(shared_from_this());
    mainTableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    mainTableView_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    view()->addSubview(mainTableView_);

    // Added after the table and so lying over it; hiding this view is what uncovers the list.
    auto none = ui::View::create({0, 0, width, shortSide - kBarTop});
    none->setIdentifier("noneView");
    none->setBackgroundColor(ui::Color::whiteColor());
    const double side = width / 2;
    // With a width of 300 and a short side of 768, the view is 688 high and side is 150. centreY
    // is 344 - 75 = 269, so the picture runs from 194 to 344 and the text starts at 359.
    const double centreY = none->bounds().height() / 2 - width / 4;
    auto picture = ui::ImageView::create({(width - side) / 2, centreY - side / 2, side, side});
    picture->setImage(ui::Image::named("ic_no_history"));
    picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    picture->setBackgroundColor(ui::Color::clear());
    none->addSubview(picture);
    auto text = ui::Label::create({0, picture->frame().maxY() + 15, width, 30});
    text->setText("暂无观看历史");
    text->setFont(ui::Font::system(14));
    text->setTextColor(ui::Color::lightGray());
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setBackgroundColor(ui::Color::clear());
    none->addSubview(text);
    view()->addSubview(none);
    // The view tree owns the overlay; the member is weak, and noneView() gives null once the view
    // is gone.
    noneView_ = none;

    // The bar ends where noneView ends, at shortSide - kBarTop: for a short side of 768 it runs
    // from 644 to 688. It is added last so that it lies over noneView.
    auto bar = ui::View::create({0, shortSide - kBarTop - kLoginBarHeight, width, kLoginBarHeight});
    bar->setIdentifier("loginView");
    bar->setBackgroundColor(ui::Color::rgb(67, 67, 67));
    auto invite = ui::Label::create({0, kLoginBarHeight / 4, 0.7 * width, kLoginBarHeight / 2});
    invite->setText("登录后可同步播放记录");
    invite->setFont(ui::Font::system(14));
    invite->setTextColor(ui::Color::whiteColor());
    invite->setTextAlignment(ui::TextAlignment::Center);
    invite->setBackgroundColor(ui::Color::clear());
    bar->addSubview(invite);
    auto login = ui::Button::create(ui::Rect{0.7 * width, 0, 0.3 * width, kLoginBarHeight});
    login->setIdentifier("loginButton");
    login->setBackgroundColor(ui::Color::clear());
    login->setTitle("立即登录");
    login->setTitleColor(ui::Color::rgb(0, 159, 249));
    login->titleLabel()->setFont(ui::Font::system(14));
    std::weak_ptr<KXSearchHistoryController> weak = self;
    // The button sits in the controller's own view tree, so a strong capture here would form a
    // cycle.
    login->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->goLogin();
    });
    bar->addSubview(login);
    view()->addSubview(bar);
    loginView_ = bar;
}

std::shared_ptr<ui::View> KXSearchHistoryController::addSectionHeader(const std::string& title) const {
    // Before the table exists, the width it would be created with is used.
    const double width = mainTableView_ ? mainTableView_->bounds().width() : listWidth();
    auto header = ui::View::create({0, 0, width, kHeaderHeight});
    header->setBackgroundColor(ui::Color::whiteColor());
    auto tip = ui::ImageView::create({0, (kHeaderHeight - 31) / 2, 31, 31});
    tip->setImage(ui::Image::named("ic_history_tips"));
    tip->setContentMode(ui::ContentMode::Center);
    tip->setBackgroundColor(ui::Color::clear());
    header->addSubview(tip);
    auto label = ui::Label::create({31, 0, width - 31, kHeaderHeight});
    label->setIdentifier("sectionTitle");
    label->setText(title);
    label->setFont(ui::Font::system(14));
    label->setBackgroundColor(ui::Color::clear());
    header->addSubview(label);
    auto line = ui::View::create({31, kHeaderHeight - 0.5, width - 31, 0.5});
    line->setBackgroundColor(ui::Color{0, 0, 0, 0.1});
    header->addSubview(line);
    return header;
}

void KXSearchHistoryController::requestData() {
    if (auto v = loginView()) v->setHidden(true);
    // Each call starts a new generation, so of two overlapping requests only the reply to the
    // later one is used.
    const uint64_t generation = pager_.restart();
    std::weak_ptr<KXSearchHistoryController> weak =
        std::static_pointer_cast<KXSearchHistoryController>(shared_from_this());
    // Gives null when the controller is gone as well as when a newer request or a sign-out has
    // overtaken this one, so both handlers need just one check.
    auto current = [weak, generation]() -> std::shared_ptr<KXSearchHistoryController> {
        auto s = weak.lock();
        return s && s->pager_.isCurrent(generation) ? s : nullptr;
    };
    UserTool::getUserRecord(
        [current](const Json::Value& reply) {
            auto s = current();
            // JsonCpp allows a lookup by key only on an object or null, so any other kind of reply
            // is dropped before "data" is read.
            if (!s || !reply.isObject()) return;
            auto list = KXHistoryRoom::listFromReply(reply["data"]);
            if (!list) return;  // not a record list: keep what is shown
            // The user's copy has to be made before the next line moves the list away.
            if (auto user = KXBrowseHooks::shared().currentUser()) user->recordLists = KXHistoryRoom::listJson(*list);
            s->recordList_ = std::move(*list);
            s->sortRecordList();
            // Takes away the retry page that an earlier failed request may have left.
            if (s->isViewLoaded()) KXState::hideStateView(*s->view());
            std::weak_ptr<KXSearchHistoryController> again = s;
            // The views are switched in a later main-queue turn, so the controller is looked up
            // again there; it may have gone in between.
            base::dispatchMain([again] {
                auto page = again.lock();
                if (!page) return;
                auto none = page->noneView();
                // Only a list with records reloads the table. An empty one brings back noneView,
                // which covers the table anyway.
                if (!page->recordList_.empty()) {
                    if (none) none->setHidden(true);
                    page->mainTableView_->reloadData();
                } else if (none) {
                    none->setHidden(false);
                }
            });
        },
        nullptr,
        [current](const NetError&) {
            // Nothing shown yet: a retry rather than an empty history that is not true.
            auto s = current();
            if (!s || !s->recordList_.empty() || !s->isViewLoaded()) return;
            std::weak_ptr<KXSearchHistoryController> weak = s;
            // The retry can be tapped long after this handler has returned, hence the weak
            // pointer. It runs through requestData and so gets a generation of its own.
            KXState::showNetworkErrorWithRetry(*s->view(), [weak] {
                if (auto again = weak.lock()) again->requestData();
            });
        });
}

void KXSearchHistoryController::userLoginOut() {
    pager_.restart();  // a reply still on its way belongs to the user who left
    if (isViewLoaded()) KXState::hideStateView(*view());
    if (auto v = loginView()) v->setHidden(false);
    if (auto v = noneView()) {
        v->setHidden(false);
        // The order matters: the bar lies within the lowest 44 points of noneView, so it must come
        // to the front second or it would be covered.
        view()->bringSubviewToFront(v);
        if (auto bar = loginView()) view()->bringSubviewToFront(bar);
    }
}

void KXSearchHistoryController::sortRecordList() { groups_ = KXHistoryDays::split(recordList_); }

void KXSearchHistoryController::goLogin() { KXBrowseHooks::shared().showLogin(*this); }

// Null for a section outside 0 to 2; the callers take that as a section without rows.
const std::vector<KXHistoryRoomPtr>* KXSearchHistoryController::group(int section) const {
    return section >= 0 && section < 3 ? &groups_[section] : nullptr;
}

int KXSearchHistoryController::numberOfRows(ui::TableView&, int section) {
    auto g = group(section);
    return g ? (int)g->size() : 0;
}

std::shared_ptr<ui::TableViewCell> KXSearchHistoryController::cellForRow(ui::TableView& tv, const ui::IndexPath& ip) {
    auto cell = tv.dequeueReusableCell(KXHomeHistoryCell::kReuseIdentifier, ip);
    auto g = group(ip.section);
    // The row is checked against the group, so an index beyond its end returns the cell without
    // giving it a model.
    if (auto row = std::dynamic_pointer_cast<KXHomeHistoryCell>(cell); row && g && ip.row < (int)g->size()) {
        row->setModel((*g)[ip.row]);
    }
    return cell;
}

double KXSearchHistoryController::heightForHeader(ui::TableView&, int section) {
    auto g = group(section);
    // A group without records gives its header no height. With two rooms today, none this week and
    // three earlier, the headers are 44, 0 and 44 high.
    return g && !g->empty() ? kHeaderHeight : 0;
}

std::shared_ptr<ui::View> KXSearchHistoryController::viewForHeader(ui::TableView&, int section) {
    if (section < 0 || section >= 3) return nullptr;
    return addSectionHeader(kGroupTitles[section]);
}

void KXSearchHistoryController::didSelectRow(ui::TableView& tv, const ui::IndexPath& ip) {
    // Done before the range check, so that the highlight also goes from a row that opens nothing.
    tv.deselectRow(ip, true);
    auto g = group(ip.section);
    if (!g || ip.row < 0 || ip.row >= (int)g->size()) return;
    KXBrowseHooks::shared().openRoomWithId(*this, (*g)[ip.row]->ID, kRoomLabel);
}
