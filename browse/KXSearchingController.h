#pragma once
// The keyword history over the search results: the last ten keywords, newest first; a row
// searches its keyword again, its button deletes it, the footer clears them all. It reads the
// list from the search-history store at every refresh, so what it shows is what is stored.
#include <memory>
#include <string>
#include <vector>

#include "browse/KXSearchHistoryCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class KXSearchController;

class KXSearchingController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public KXSearchHistoryCellDelegate {
public:
    void viewDidLoad() override;

    // The search page that hosts it (it owns this page as its child).
    std::weak_ptr<KXSearchController> fatherVC;

    void refreshData();
    void clearAll();
    void searchHistoryCellWillDeleteWithIndex(int64_t index) override;

    const std::vector<std::string>& dataArr() const { return dataArr_; }
    std::shared_ptr<ui::TableView> mainTableview() const { return mainTableview_.lock(); }
    std::shared_ptr<ui::View> noneView() const { return noneView_.lock(); }

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return 44; }
    void didSelectRow(ui::TableView&, const ui::IndexPath&) override;

private:
    void showNoneView(bool show);

    std::vector<std::string> dataArr_;
    std::weak_ptr<ui::TableView> mainTableview_;
    std::weak_ptr<ui::View> noneView_;
};
