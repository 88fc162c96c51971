/*
 * Loads a paged log into a table, with the request and the row maker passed in, so the two
 * subclasses at the end only choose those, a title and a row height. viewDidLoad asks for page 0
 * and the footer for later pages; both go through load, which lets one request run at a time. A
 * successful reply reaches pageArrived, which extends entries, decides whether the list is
 * complete and sets the footer to match.
 */
#include "gifts/KXWalletLogController.h"

#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "gifts/KXGiftUseLogCell.h"
#include "gifts/KXGiftUseLogModel.h"
#include "gifts/KXRechargeLogCell.h"
#include "gifts/KXRechargeLogModel.h"

namespace {
constexpr double kSide = 450;

// A row of Cell filled by set from the entry read with read.
template <class Cell, class Model>
KXWalletLogController::RowMaker rowOf(void (Cell::*set)(const Model&), Model (*read)(const Json::Value&)) {
    return [set, read](ui::TableView& table, const Json::Value& entry) -> std::shared_ptr<ui::TableViewCell> {
        // The cast gives null both when the table has no cell to reuse and when the cell is of
        // another type; either way a new one is made.
        auto cell = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCell(Cell::kReuseIdentifier));
        if (!cell) cell = std::make_shared<Cell>();
        ((*cell).*set)(read(entry));
        return cell;
    };
}
}  // namespace

KXWalletLogController::KXWalletLogController(std::string title, PageRequest request, RowMaker row, double rowHeight)
    : title_(std::move(title)), request_(std::move(request)), row_(std::move(row)), rowHeight_(rowHeight) {}

void KXWalletLogController::viewDidLoad() {
    setTitle(title_);
    contentSizeInPopup = {kSide, kSide};
    view()->setBackgroundColor(ui::Color::whiteColor());
    tableView = ui::TableView::create({0, 0, kSide, kSide});
    tableView->separatorStyle = ui::SeparatorStyle::None;
    auto self = std::static_pointer_cast<KXWalletLogController>(shared_from_this());
    tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    std::weak_ptr<KXWalletLogController> weak = self;
    // The page owns the footer, so the footer's block holds the page weakly to avoid a cycle.
    footer = KXRefreshFooter::create([weak] {
        if (auto page = weak.lock()) page->loadMoreData();
    });
    footer->setHidden(true);
    tableView->setRefreshFooter(footer);
    view()->addSubview(tableView);
    loadNewData();
}

void KXWalletLogController::loadNewData() {
    isAllLoad = false;
    load(0);
}

void KXWalletLogController::loadMoreData() {
    // With everything loaded the footer is told so at once. While a request is on its way it is
    // left alone, because the reply ends its refreshing.
    if (isAllLoad || loading_) {
        if (footer && isAllLoad) footer->endRefreshingWithNoMoreData();
        return;
    }
    load(pageCnt);
}

// loading_ is cleared on success, refusal and network failure alike, or no later page could load.
// A failure leaves pageCnt as it was, so the next pull asks for the same page again.
void KXWalletLogController::load(int64_t page) {
    if (loading_) return;
    loading_ = true;
    std::weak_ptr<KXWalletLogController> weak = std::static_pointer_cast<KXWalletLogController>(shared_from_this());
    auto done = [weak](const std::string& message) {
        auto self = weak.lock();
        if (!self) return;
        self->loading_ = false;
        if (self->footer) self->footer->endRefreshing();
        CommonFunc::showMessage(message, self->view());
    };
    request_(
        stime, etime, kPageSize, page,
        [weak, page](const Json::Value& reply) {
            if (auto self = weak.lock()) self->pageArrived(page, reply);
        },
        [done](const Json::Value& reply) { done(KXSafe::stringFor(reply, "message")); },
        [done](const NetError&) { done("请检查网络"); });
}

void KXWalletLogController::pageArrived(int64_t page, const Json::Value& reply) {
    loading_ = false;
    Json::Value data = KXSafe::dictFor(reply, "data");
    Json::Value list = KXSafe::arrayFor(data, "list");
    // The old entries go only when the new first page has arrived, so a failed refresh keeps the
    // list on screen.
    if (page == 0) {
        entries = Json::Value(Json::arrayValue);
        totalCount = KXSafe::integerFor(data, "cnt");
        pageCnt = 0;
    }
    for (const auto& e : list) {
        // Items that are not objects are skipped and do not count towards the total; the list may
        // then end only with an empty page.
        if (e.isObject()) entries.append(e);
    }
    // With a total of 45, pages 0 and 1 bring 40 entries and pageCnt becomes 2; page 2 brings the
    // last 5, and 45 >= 45 ends the list.
    pageCnt = page + 1;
    // An empty page ends the list too, whatever total the service claimed.
    isAllLoad = list.empty() || static_cast<int64_t>(entries.size()) >= totalCount;
    tableView->reloadData();
    footer->setHidden(entries.empty());
    if (isAllLoad) {
        footer->endRefreshingWithNoMoreData();
    } else {
        // Undoes the end state that an earlier complete list may have left on the footer.
        footer->resetNoMoreData();
        footer->endRefreshing();
    }
}

int KXWalletLogController::numberOfRows(ui::TableView&, int) { return static_cast<int>(entries.size()); }

std::shared_ptr<ui::TableViewCell> KXWalletLogController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    return row_(table, entries[static_cast<Json::ArrayIndex>(ip.row)]);
}

KXRechargeLogController::KXRechargeLogController()
    : KXWalletLogController("充值记录", UserTool::rechargeList,
                            rowOf(&KXRechargeLogCell::setRecharge, &KXRechargeLogModel::fromJson),
                            KXRechargeLogCell::getCellHeight()) {}

KXGiftUseLogController::KXGiftUseLogController()
    : KXWalletLogController("送礼记录", UserTool::giftUseList,
                            rowOf(&KXGiftUseLogCell::setGiftUse, &KXGiftUseLogModel::initWithDict),
                            KXGiftUseLogCell::getCellHeight()) {}
