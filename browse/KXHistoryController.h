#pragma once
// The watch history: the rooms the signed-in user watched (the server's 20 newest), grouped by
// calendar day ("今日", "一周内", "更早之前"), newest first; a tap opens the room again, the
// edit mode deletes single records, and the mine page's clear button clears them all. The
// second child of the mine page, which switches the edit mode and whose middle bar shows the
// edit controls only while there is something to edit.
#include <memory>
#include <string>
#include <vector>

#include "browse/KXHistoryCell.h"
#include "browse/KXHistorySectionModel.h"
#include "browse/KXUserListController.h"

class KXMineController;

class KXHistoryController : public KXUserListController, public KXHistoryCellDelegate {
public:
    static constexpr const char* kRoomLabel = "我的-观看历史进入";
    static constexpr double kTileWidth = 225, kTileHeight = 160, kHeaderHeight = 44;

    KXHistoryController(double height, std::weak_ptr<KXMineController> mine);
    static std::shared_ptr<KXHistoryController> initWithHeight(double height, std::weak_ptr<KXMineController> mine) {
        return std::make_shared<KXHistoryController>(height, std::move(mine));
    }

    void viewWillAppear(bool animated) override;

    // The records in day groups, each group in list order; no records, no groups.
    static std::vector<KXHistorySectionModel> sortRecordList(const std::vector<KXHistoryRoomPtr>* list);

    bool isEdit() const { return isEdit_; }
    void setIsEdit(bool editing);
    // Deletes one record on the server; the list changes with the reload after success.
    void deleteWithKey(const std::string& key);
    // Asks first ("删除无法恢复~"), then clears the whole history on the server.
    void deleteAll();
    void historyCellDelete(const std::string& deleteKey) override;

    const std::vector<KXHistorySectionModel>& dataes() const { return dataes_; }
    std::weak_ptr<KXMineController> mineController;

    int numberOfSections(ui::CollectionView&) override;
    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    std::shared_ptr<ui::CollectionReusableView> viewForSupplementaryElement(ui::CollectionView&,
                                                                            const std::string& kind,
                                                                            const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    void requestList(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) override;
    void showStoredList(const KXUser& user) override;
    bool takeReply(const Json::Value& reply, KXUser* user) override;
    void clearSections() override { dataes_.clear(); }
    bool hasSections() const override { return !dataes_.empty(); }
    void setupGrid(ui::CollectionView& grid) override;
    void listDidReload() override;

private:
    // Shows the mine page's edit controls while the history tab is selected and there is
    // something to edit.
    void updateEditControls();

    std::vector<KXHistorySectionModel> dataes_;
    bool isEdit_ = false;
};
