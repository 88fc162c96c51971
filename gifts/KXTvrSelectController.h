#pragma once
// The card game's server picker, pushed by the account page onto its popup: the server list
// (once per run, then kept by the pack tool), one row chosen, and "selectedTvrServer" posted
// when it is left. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class KXTvrSelectController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kSelectedNotification = "selectedTvrServer";
    static constexpr const char* kNoServer = "点击选择服务器";
    static constexpr const char* kLoadFailed = "加载列表失败";
    static constexpr double kSide = 400;

    static std::shared_ptr<KXTvrSelectController> create() { return std::make_shared<KXTvrSelectController>(); }

    void viewDidLoad() override;
    void requestData();
    // Posts the choice while a list is loaded, then goes back to the account page.
    void pop();
    // Closes the whole popup.
    void goBack();

    // --- table
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override;

    std::vector<std::string> dataArr;
    std::vector<std::string> markDataArr;
    // The row chosen last (none on each opening).
    std::optional<size_t> selectedRow;
    std::shared_ptr<ui::TableView> myTableView;
    std::shared_ptr<ui::Button> backBtn;

private:
    void setupUI();
};
