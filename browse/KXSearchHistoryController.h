#pragma once
// The watch-history popup beside the tab pages (the main window shows it from the home bar's
// history button): the signed-in user's recently watched rooms in three groups ("今天",
// "一周内", "更早"), a tap opening the room; signed out, the empty-history picture and a bar
// inviting to sign in. Refreshed when its view loads and on every sign-in.
#include <array>
#include <memory>
#include <vector>

#include "browse/KXHistoryRoom.h"
#include "browse/KXPager.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class KXSearchHistoryController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    static constexpr const char* kRoomLabel = "首页历史";
    static constexpr double kBarTop = 80, kRowHeight = 60, kHeaderHeight = 44, kLoginBarHeight = 44;

    ~KXSearchHistoryController() override;
    void viewDidLoad() override;

    // Asks the server for the history; also the sign-in observer.
    void requestData();
    void userLoginOut();
    // The three groups from recordList by the history's day rule.
    void sortRecordList();
    // The sign-in page in a popup with 4-point corners.
    void goLogin();

    const std::vector<KXHistoryRoomPtr>& recordList() const { return recordList_; }
    const std::vector<KXHistoryRoomPtr>& todayList() const { return groups_[0]; }
    const std::vector<KXHistoryRoomPtr>& weeksList() const { return groups_[1]; }
    const std::vector<KXHistoryRoomPtr>& earlyList() const { return groups_[2]; }
    const std::shared_ptr<ui::TableView>& mainTableView() const { return mainTableView_; }
    std::shared_ptr<ui::View> loginView() const { return loginView_.lock(); }
    std::shared_ptr<ui::View> noneView() const { return noneView_.lock(); }
    std::shared_ptr<ui::View> addSectionHeader(const std::string& title) const;

    int numberOfSections(ui::TableView&) override { return 3; }
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    double heightForHeader(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int section) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath&) override;

private:
    void addHistoryTableview();
    void observe();
    const std::vector<KXHistoryRoomPtr>* group(int section) const;

    std::vector<KXHistoryRoomPtr> recordList_;
    std::array<std::vector<KXHistoryRoomPtr>, 3> groups_;
    std::shared_ptr<ui::TableView> mainTableView_;
    std::weak_ptr<ui::View> loginView_, noneView_;
    KXPager pager_{0};  // one page; its generation drops replies of earlier requests
};
