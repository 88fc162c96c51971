#pragma once
// A popup page listing one of the signed-in user's wallet logs, newest first as the service
// sends them, a page of kPageSize entries at a time: pages count from 0 and a request's
// "start" is kPageSize × page. The first page replaces the list and gives the total
// (data.cnt); the footer asks for the next page until the list holds the total or a page
// comes back empty. A refusal shows the reply's message, a request without reply
// "请检查网络".
#include <cstdint>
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
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return rowHeight(); }

protected:
    virtual KXRequest requestPage(int64_t num, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                                  KXFailureBlock failure) = 0;
    virtual std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const Json::Value& entry) = 0;
    virtual double rowHeight() const = 0;

private:
    void load(int64_t page);
    void pageArrived(int64_t page, const Json::Value& reply);
    bool loading_ = false;
};

// The recharge log (api/user/log.charge) in KXRechargeLogCell rows.
class KXRechargeLogController : public KXWalletLogController {
public:
    static std::shared_ptr<KXRechargeLogController> create() { return std::make_shared<KXRechargeLogController>(); }
    void viewDidLoad() override;

protected:
    KXRequest requestPage(int64_t num, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                          KXFailureBlock failure) override;
    std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const Json::Value& entry) override;
    double rowHeight() const override;
};

// The gift-use log (api/user/log.giftuse) in KXGiftUseLogCell rows.
class KXGiftUseLogController : public KXWalletLogController {
public:
    static std::shared_ptr<KXGiftUseLogController> create() { return std::make_shared<KXGiftUseLogController>(); }
    void viewDidLoad() override;

protected:
    KXRequest requestPage(int64_t num, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                          KXFailureBlock failure) override;
    std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const Json::Value& entry) override;
    double rowHeight() const override;
};
