/*
 * Shows two rankings in one table, both filled by a single request. fansData points at one of the
 * two member lists, so a tab click only moves that pointer, slides the underline and reloads,
 * without asking the server again. The usual path is create, then loadFansDataWithRoomId, which
 * selects the week tab and sends the request; the reply replaces both lists and reloads the table.
 * The button and reply callbacks hold the view weakly, so a late one finds it gone and does
 * nothing.
 */
#include "gifts/KXFansRankView.h"

#include "app/net/LiveTool.h"
#include "gifts/KXFansRankCell.h"
#include "gifts/KXGiftColors.h"

namespace {
const ui::Color kLineGrey = ui::Color::rgb(236, 236, 236);
}

std::shared_ptr<KXFansRankView> KXFansRankView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXFansRankView>(frame);
    // setupSubviews calls shared_from_this, which works only once a shared_ptr owns the object, so
    // it can't run inside the constructor.
    view->setupSubviews();
    return view;
}

KXFansRankView::KXFansRankView(const ui::Rect& frame) : KXBaseFuncView(frame) {
    setAutoresizingMask(ui::FlexibleHeight);
    setBackgroundColor(ui::Color::whiteColor());
}

void KXFansRankView::setupSubviews() {
    const double w = contentView->bounds().width();
    auto strip = ui::View::create({0, 0, w, 20});
    strip->setBackgroundColor(KXGiftColors::pageBackground());
    contentView->addSubview(strip);

    fansHeader = ui::View::create({0, 20, w, 40});
    fansHeader->setBackgroundColor(ui::Color::whiteColor());
    contentView->addSubview(fansHeader);
    // The tabs share the width left by a 10-point margin on both sides: w = 320 gives 150 each, at
    // x = 10 and x = 160.
    const double tabWidth = (w - 20) / 2;
    auto weak = std::weak_ptr<KXFansRankView>(std::static_pointer_cast<KXFansRankView>(shared_from_this()));
    auto makeTab = [&](double x, const char* title) {
        auto tab = ui::Button::create(ui::Rect{x, 0, tabWidth, 40});
        tab->setTitle(title);
        tab->setTitleColor(ui::Color::black());
        tab->setTitleColor(KXGiftColors::accent(), ui::StateSelected);
        tab->titleLabel()->setFont(ui::Font::system(14));
        // The handler is stored in the button itself, so a strong capture of the button would keep
        // it alive in a cycle.
        std::weak_ptr<ui::Button> weakTab = tab;
        tab->addTarget(ui::TouchUpInside, [weak, weakTab] {
            auto self = weak.lock();
            auto t = weakTab.lock();
            if (self && t) self->fansRankBtnClick(t);
        });
        fansHeader->addSubview(tab);
        return tab;
    };
    fansWeekBtn = makeTab(10, kWeekTitle);
    fansAllBtn = makeTab(10 + tabWidth, kAllTitle);

    auto divider = ui::View::create({10 + tabWidth, 10, 0.5, 20});
    divider->setBackgroundColor(kLineGrey);
    fansHeader->addSubview(divider);
    auto baseLine = ui::View::create({10, 39.5, w - 20, 0.5});
    baseLine->setBackgroundColor(kLineGrey);
    fansHeader->addSubview(baseLine);
    // Starts under the week tab and is added after baseLine, so the accent colour covers the grey
    // there.
    bottomLine = ui::View::create({10, 39.5, tabWidth, 0.5});
    bottomLine->setBackgroundColor(KXGiftColors::accent());
    fansHeader->addSubview(bottomLine);

    tableView = ui::TableView::create({0, 60, w, contentView->bounds().height() - 60});
    tableView->setAutoresizingMask(ui::FlexibleHeight);
    tableView->rowHeight = KXFansRankCell::getCellHeight();
    tableView->allowsSelection = false;
    tableView->separatorStyle = ui::SeparatorStyle::None;
    tableView->setBackgroundColor(ui::Color::clear());
    tableView->registerClass<KXFansRankCell>(KXFansRankCell::kReuseIdentifier);
    tableView->setDataSource(weak);
    tableView->setTableDelegate(weak);
    contentView->addSubview(tableView);
}

void KXFansRankView::loadFansDataWithRoomId(const std::string& room, const std::string& badge) {
    // Both values are stored first because the steps below use them: cellForRow reads badgeName
    // after a reload and loadData reads roomId. Until the reply arrives the week tab shows
    // whatever fansWeekData already holds.
    roomId = room;
    badgeName = badge;
    fansRankBtnClick(fansWeekBtn);
    loadData();
}

void KXFansRankView::loadData() {
    std::weak_ptr<KXFansRankView> weak = std::static_pointer_cast<KXFansRankView>(shared_from_this());
    request_ = LiveTool::loadRoomFansRankWithRoomId(
        roomId, kRankCount,
        [weak](const Json::Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            const Json::Value& data = reply["data"];
            // A const Json::Value can be indexed by key only when it is an object or null, hence
            // the check; other data gives both lists a null value to parse. The vectors are
            // assigned in place, so fansData stays valid.
            self->fansWeekData = KXFansInfo::listFromJson(data.isObject() ? data["week"] : Json::Value());
            self->fansAllData = KXFansInfo::listFromJson(data.isObject() ? data["total"] : Json::Value());
            self->tableView->reloadData();
        },
        [](const Json::Value&) {}, [](const NetError&) {});
}

void KXFansRankView::fansRankBtnClick(const std::shared_ptr<ui::Button>& sender) {
    // Deselecting comes before selecting, so clicking the tab that is already chosen leaves it
    // selected.
    if (auto previous = selectedBtn.lock()) previous->setSelected(false);
    if (sender) sender->setSelected(true);
    selectedBtn = sender;
    if (sender == fansWeekBtn) {
        fansData = &fansWeekData;
    } else if (sender == fansAllBtn) {
        fansData = &fansAllData;
    } else {
        // A button that is neither tab leaves the shown list and the underline as they were.
        return;
    }
    // The line and the tabs are all children of fansHeader, so their centres share one coordinate
    // system and only x has to change.
    ui::Point centre = bottomLine->center();
    centre.x = sender->center().x;
    bottomLine->setCenter(centre);
    tableView->reloadData();
}

// No rows until a tab has been chosen, since fansData starts out null.
int KXFansRankView::numberOfRows(ui::TableView&, int) { return fansData ? static_cast<int>(fansData->size()) : 0; }

std::shared_ptr<ui::TableViewCell> KXFansRankView::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<KXFansRankCell>(table.dequeueReusableCell(KXFansRankCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<KXFansRankCell>();
    // A dequeued cell still carries another row's state, so title, place and fan are all set again
    // on each call.
    cell->setBadgeName(badgeName);
    cell->setRank(ip.row);
    // A row past the list (a reload racing a shorter reply) shows an empty fan.
    const bool inList = fansData && ip.row >= 0 && static_cast<size_t>(ip.row) < fansData->size();
    // The sign of the row is tested before the cast to size_t, which would turn -1 into a huge
    // index. The null passed for a missing fan is handled by setFansInfo.
    cell->setFansInfo(inList ? (*fansData)[ip.row] : nullptr);
    return cell;
}

double KXFansRankView::heightForRow(ui::TableView&, const ui::IndexPath&) { return KXFansRankCell::getCellHeight(); }
