/*
 * Shows the watch history in sections by age and lets the user delete one record or all of them.
 * Stored records and server replies both pass through sortRecordList into dataes_, which the
 * grid's data source methods read. Deletions go to the server first and the list is then loaded
 * again, so dataes_ is not edited in place. The edit flag is shared between the tiles' delete
 * buttons and the refresh header, and the edit control in the owning page follows whether the list
 * is empty.
 */
#include "browse/KXHistoryController.h"

#include "account/KXMineController.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "browse/KXBrowseHooks.h"
#include "browse/KXHistoryDays.h"
#include "browse/KXHistoryHeaderView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"

namespace {
constexpr const char* kNetworkError = "网络错误";
// Matched by index with the groups from KXHistoryDays::split, so the order here has to follow the
// order there.
const char* const kGroupTitles[3] = {"今日", "一周内", "更早之前"};
}  // namespace

KXHistoryController::KXHistoryController(double height, std::weak_ptr<KXMineController> mine)
    : KXUserListController(height, "me_nohistory"), mineController(std::move(mine)) {}

std::vector<KXHistorySectionModel> KXHistoryController::sortRecordList(const std::vector<KXHistoryRoomPtr>* list) {
    std::vector<KXHistorySectionModel> sections;
    if (!list) return sections;
    auto groups = KXHistoryDays::split(*list);
    for (int g = 0; g < 3; ++g) {
        // Empty groups are left out, so a section number is not a group number: with records only
        // in groups 0 and 2, section 1 carries the third title.
        if (!groups[g].empty()) sections.push_back({kGroupTitles[g], std::move(groups[g])});
    }
    return sections;
}

void KXHistoryController::setupGrid(ui::CollectionView& grid) {
    grid.layout.itemSize = {kTileWidth, kTileHeight};
    grid.layout.sectionInset = {0, 20, 20, 20};
    grid.layout.minimumLineSpacing = 10;
    grid.layout.minimumInteritemSpacing = 0;
    grid.layout.headerReferenceSize = {ui::Screen::main().longSide() - kDockWidth, kHeaderHeight};
    grid.registerClass<KXHistoryCell>(KXHistoryCell::kReuseIdentifier);
    grid.registerSupplementaryClass<KXHistoryHeaderView>(ui::kSectionHeader, KXHistoryHeaderView::kReuseIdentifier);
}

void KXHistoryController::viewWillAppear(bool animated) {
    KXUserListController::viewWillAppear(animated);
    // Each appearance starts outside edit mode, even if the page was left while editing.
    setIsEdit(false);
    updateEditControls();
}

void KXHistoryController::updateEditControls() {
    auto mine = mineController.lock();
    // The edit control sits in a header shared with other lists, so it is touched only while the
    // selected type is 1.
    if (mine && mine->middleHeader && mine->middleHeader->selectedType() == 1) {
        mine->middleHeader->hideEditView(dataes_.empty());
    }
}

void KXHistoryController::requestList(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) {
    UserTool::getUserRecord(std::move(success), std::move(error), std::move(failure));
}

void KXHistoryController::showStoredList(const KXUser& user) {
    auto stored = user.getWatchRoomHistory();
    // With nothing stored, the sections are emptied so that earlier records do not stay on show.
    if (!stored) {
        dataes_.clear();
        return;
    }
    auto list = KXHistoryRoom::listFromStored(*stored);
    dataes_ = sortRecordList(&list);
}

bool KXHistoryController::takeReply(const Json::Value& reply, KXUser* user) {
    if (!reply.isObject()) return false;
    auto list = KXHistoryRoom::listFromReply(reply["data"]);
    // On false both dataes_ and the user's records are left as they were.
    if (!list) return false;
    // The user's copy is the flat list in JSON form; the grouping is worked out again from the
    // records and is not stored with them. Without a user only the sections change.
    if (user) user->recordLists = KXHistoryRoom::listJson(*list);
    dataes_ = sortRecordList(&*list);
    return true;
}

void KXHistoryController::listDidReload() { updateEditControls(); }

void KXHistoryController::setIsEdit(bool editing) {
    // Set before the check for the grid, so a change made before the grid exists still counts when
    // cellForItem builds the tiles.
    isEdit_ = editing;
    if (!collectionView()) return;
    // The refresh header is hidden while editing, and the reload below makes cellForItem show or
    // hide each delete button.
    if (auto h = header()) h->setHidden(editing);
    collectionView()->reloadData();
}

void KXHistoryController::deleteWithKey(const std::string& key) {
    // A record without a key cannot be named to the server, so the user gets an alert and no
    // request is sent.
    if (key.empty()) {
        CommonFunc::showAlert("请选择要删除的记录");
        return;
    }
    auto weak = weakSelf<KXHistoryController>();
    UserTool::delUserRecordByArray(
        {key},
        [weak](const Json::Value&) {
            // The tile goes away through a fresh load of the list, not by removing it here, so a
            // refused deletion leaves the grid unchanged.
            if (auto s = weak.lock()) s->reloadHistoryData();
        },
        [weak](const Json::Value& reply) {
            if (auto s = weak.lock()) CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), s->view());
        },
        [weak](const NetError&) {
            if (auto s = weak.lock()) CommonFunc::showMessage(kNetworkError, s->view());
        });
}

void KXHistoryController::deleteAll() {
    if (!KXBrowseHooks::shared().signedIn()) return;
    auto alert = ui::AlertView::create("", "删除无法恢复~", "取消", {"确定"});
    auto weak = weakSelf<KXHistoryController>();
    // Nothing is deleted until a button other than cancel is pressed. The controller is not needed
    // to send the request, so a confirmed deletion goes out even if the page has gone meanwhile.
    alert->onButton = [weak](ui::AlertBase& a, int index) {
        if (index == a.cancelButtonIndex()) return;
        UserTool::delAllUserRecord(
            [weak](const Json::Value& reply) {
                // Shown as an alert because it needs no view, so it appears even without the
                // controller; the messages below need its view and are skipped then.
                CommonFunc::showAlert(KXSafe::stringFor(reply, "message"));
                if (auto s = weak.lock()) s->reloadHistoryData();
            },
            [weak](const Json::Value& reply) {
                if (auto s = weak.lock()) CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), s->view());
            },
            [weak](const NetError&) {
                if (auto s = weak.lock()) CommonFunc::showMessage(kNetworkError, s->view());
            });
    };
    alert->show();
}

void KXHistoryController::historyCellDelete(const std::string& deleteKey) { deleteWithKey(deleteKey); }

int KXHistoryController::numberOfSections(ui::CollectionView&) { return (int)dataes_.size(); }

int KXHistoryController::numberOfItems(ui::CollectionView&, int section) {
    // An unknown section counts as empty, which keeps the index into dataes_ within range.
    return section >= 0 && section < (int)dataes_.size() ? (int)dataes_[section].rooms.size() : 0;
}

std::shared_ptr<ui::CollectionViewCell> KXHistoryController::cellForItem(ui::CollectionView& cv,
                                                                         const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXHistoryCell::kReuseIdentifier, ip);
    auto tile = std::dynamic_pointer_cast<KXHistoryCell>(cell);
    if (tile && ip.section >= 0 && ip.section < (int)dataes_.size() &&
        ip.item() < (int)dataes_[ip.section].rooms.size()) {
        tile->delegate =
            std::weak_ptr<KXHistoryCellDelegate>(std::static_pointer_cast<KXHistoryController>(shared_from_this()));
        tile->setRoomItem(dataes_[ip.section].rooms[ip.item()]);
        // Set on each dequeue, because a reused tile may still carry the button state from before
        // edit mode changed.
        tile->deleteBtn()->setHidden(!isEdit_);
    }
    return cell;
}

std::shared_ptr<ui::CollectionReusableView> KXHistoryController::viewForSupplementaryElement(ui::CollectionView& cv,
                                                                                             const std::string& kind,
                                                                                             const ui::IndexPath& ip) {
    auto view = cv.dequeueReusableSupplementaryView(kind, KXHistoryHeaderView::kReuseIdentifier, ip);
    auto header = std::dynamic_pointer_cast<KXHistoryHeaderView>(view);
    if (header && ip.section >= 0 && ip.section < (int)dataes_.size()) {
        // Header views are reused as well, so the title is written each time one is handed out.
        header->titleLabel->setText(dataes_[ip.section].sectionTitle);
    }
    return view;
}

void KXHistoryController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    // The path is checked against the current sections before it is used as an index, since a
    // reload may have shortened the list.
    if (ip.section < 0 || ip.section >= (int)dataes_.size() || ip.item() >= (int)dataes_[ip.section].rooms.size())
        return;
    openRoomWithId(dataes_[ip.section].rooms[ip.item()]->ID, kRoomLabel);
}
