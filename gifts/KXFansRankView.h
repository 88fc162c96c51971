#pragma once
// The room's fans rank side panel: the week and all-time rankings of a room's fans under two
// tabs, loaded once per room-information load. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "app/net/KXNetTypes.h"
#include "gifts/KXBaseFuncView.h"
#include "gifts/KXFansInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

class KXFansRankView : public KXBaseFuncView, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr int64_t kRankCount = 10;
    static constexpr const char* kWeekTitle = "粉丝周榜";
    static constexpr const char* kAllTitle = "粉丝总榜";

    static std::shared_ptr<KXFansRankView> create(const ui::Rect& frame);
    explicit KXFansRankView(const ui::Rect& frame);  // use create()
    std::string className() const override { return "KXFansRankView"; }

    // Stores both, shows the week tab and loads the rankings.
    void loadFansDataWithRoomId(const std::string& roomId, const std::string& badgeName);
    void loadData();
    void fansRankBtnClick(const std::shared_ptr<ui::Button>& sender);

    // --- table
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override;

    std::string roomId;
    std::string badgeName;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::View> fansHeader;
    std::shared_ptr<ui::Button> fansWeekBtn;
    std::shared_ptr<ui::Button> fansAllBtn;
    std::weak_ptr<ui::Button> selectedBtn;
    std::shared_ptr<ui::View> bottomLine;
    std::vector<std::shared_ptr<KXFansInfo>> fansWeekData;
    std::vector<std::shared_ptr<KXFansInfo>> fansAllData;
    // The ranking the table shows: fansWeekData, fansAllData or none.
    const std::vector<std::shared_ptr<KXFansInfo>>* fansData = nullptr;

private:
    void setupSubviews();
    KXRequest request_;
};
