#pragma once
// A popup page listing one of the signed-in user's wallet logs, newest first as the service
// sends them, a page of kPageSize entries at a time: pages count from 0 and a request's
// "start" is kPageSize × page. The first page replaces the list and gives the total
// (data.cnt); the footer asks for the next page until the list holds the total or a page
// comes back empty. A refusal shows the reply's message, a request without reply
// "请检查网络".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "app/net/KXNetTypes.h"
#include "app/ui/KXRefreshHeader.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class KXWalletLogController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
public:
    static constexpr int64_t kPageSize = 20;
    // One page of the log: UserTool::rechargeList or giftUseList.
    using PageRequest = std::function<KXRequest(const std::string& stime, const std::string& etime, int64_t num,
                                                int64_t page, KXSuccessBlock, KXErrorBlock, KXFailureBlock)>;
    // The row of one entry.
    using RowMaker = std::function<std::shared_ptr<ui::TableViewCell>(ui::TableView&, const Json::Value& entry)>;

    KXWalletLogController(std::string title, PageRequest request, RowMaker row, double rowHeight);

    void viewDidLoad() override;
    // Page 0 again, replacing the list.
    void loadNewData();
    // The page after the last one received (nothing while one is on its way or all are in).
    void loadMoreData();

    // The range sent as "stime" and "etime" ("" for no bound).
    std::string stime, etime;

    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<KXRefreshFooter> footer;
    Json::Value entries{Json::arrayValue};
    int64_t totalCount = 0;
    int64_t pageCnt = 0;  // pages received since the last refresh
    bool isAllLoad = false;
    bool isLoading() const { return loading_; }

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return rowHeight_; }

private:
    void load(int64_t page);
    void pageArrived(int64_t page, const Json::Value& reply);

    std::string title_;
    PageRequest request_;
    RowMaker row_;
    double rowHeight_;
    bool loading_ = false;
};

// The recharge log (api/user/log.charge, "充值记录") in KXRechargeLogCell rows.
class KXRechargeLogController : public KXWalletLogController {
public:
    KXRechargeLogController();
    static std::shared_ptr<KXRechargeLogController> create() { return std::make_shared<KXRechargeLogController>(); }
};

// The gift-use log (api/user/log.giftuse, "送礼记录") in KXGiftUseLogCell rows.
class KXGiftUseLogController : public KXWalletLogController {
public:
    KXGiftUseLogController();
    static std::shared_ptr<KXGiftUseLogController> create() { return std::make_shared<KXGiftUseLogController>(); }
};
