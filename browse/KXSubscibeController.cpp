/*
 * Turns the followed rooms into at most two sections and serves them to the grid. The base class
 * decides when to load; it calls showStoredList for the copy in the user record and takeReply for
 * a server reply, and both replace dataes_ through sortFollowList. The data source and delegate
 * methods then read dataes_ only, so the grid has to be reloaded after each change to it.
 */
#include "browse/KXSubscibeController.h"

#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "browse/KXRoomBaseReusableView.h"
#include "browse/KXSubscibeAnchorCell.h"
#include "browse/KXSubscibeRoomCell.h"
#include "platform/ui/Screen.h"

namespace {
constexpr const char* kHeaderId = "KXRoomBaseReusableViewID";
// The one status that counts as live; a room with another value goes to the second section.
constexpr int kLive = 4;
}  // namespace

// Splits the list in one pass, which keeps the list order inside each section. Statuses 4, 2, 4
// give a live section with the first and third room and a resting one with the second. A null list
// and an empty one both give no sections, and null rooms are skipped.
std::vector<KXRoomSectionBaseModel> KXSubscibeController::sortFollowList(const std::vector<KXRoomItemPtr>* list) {
    std::vector<KXRoomSectionBaseModel> sections;
    if (!list) return sections;
    KXRoomSectionBaseModel live{"正在直播", {}}, resting{"未开播", {}};
    for (const auto& room : *list) {
        if (room) (room->status == kLive ? live : resting).rooms.push_back(room);
    }
    // Empty sections are left out, so section 0 is the resting one when nobody is live.
    if (!live.rooms.empty()) sections.push_back(std::move(live));
    if (!resting.rooms.empty()) sections.push_back(std::move(resting));
    return sections;
}

void KXSubscibeController::setupGrid(ui::CollectionView& grid) {
    grid.layout.sectionInset = {0, 20, 20, 20};
    grid.layout.minimumLineSpacing = 20;
    grid.layout.headerReferenceSize = {ui::Screen::main().longSide() - kDockWidth, 44};
    grid.registerClass<KXSubscibeRoomCell>(KXSubscibeRoomCell::kReuseIdentifier);
    grid.registerClass<KXSubscibeAnchorCell>(KXSubscibeAnchorCell::kReuseIdentifier);
    grid.registerSupplementaryClass<KXRoomBaseReusableView>(ui::kSectionHeader, kHeaderId);
}

void KXSubscibeController::requestList(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) {
    UserTool::getUserFollow(std::move(success), std::move(error), std::move(failure));
}

// Replaces the sections at once; an empty stored list leaves none, and the base class then shows
// its loading cover during the reload.
void KXSubscibeController::showStoredList(const KXUser& user) {
    auto list = KXRoomItem::listFromJson(user.followLists);
    dataes_ = sortFollowList(&list);
}

bool KXSubscibeController::takeReply(const Json::Value& reply, KXUser* user) {
    // The object test comes first because looking up a key is only valid on an object or null
    // value. Returning here leaves both the sections and the user record as they were.
    if (!reply.isObject() || !reply["data"].isArray()) return false;
    Json::Value kept(Json::arrayValue);
    for (const auto& room : reply["data"]) {
        // Entries that aren't objects are dropped before the array is used, so the stored copy and
        // the sections come from the same entries.
        if (room.isObject()) kept.append(room);
    }
    auto list = KXRoomItem::listFromJson(kept);
    // Without a user record the list is still shown, just not kept for the next start of the page.
    if (user) user->followLists = kept;
    dataes_ = sortFollowList(&list);
    return true;
}

// Gives null for a path outside the sections. The pointer leads into dataes_, so it must not be
// held across a reload or a sign-out.
const KXRoomItemPtr* KXSubscibeController::itemAt(const ui::IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= (int)dataes_.size()) return nullptr;
    const auto& rooms = dataes_[ip.section].rooms;
    return ip.item() >= 0 && ip.item() < (int)rooms.size() ? &rooms[ip.item()] : nullptr;
}

int KXSubscibeController::numberOfSections(ui::CollectionView&) { return (int)dataes_.size(); }

int KXSubscibeController::numberOfItems(ui::CollectionView&, int section) {
    return section >= 0 && section < (int)dataes_.size() ? (int)dataes_[section].rooms.size() : 0;
}

std::shared_ptr<ui::CollectionViewCell> KXSubscibeController::cellForItem(ui::CollectionView& cv,
                                                                          const ui::IndexPath& ip) {
    const KXRoomItemPtr* item = itemAt(ip);
    // The tile class goes by the section index, and so do sizeForItem and
    // minimumInteritemSpacingForSection; change the rule in all three together, or tiles get the
    // other kind's measures.
    if (ip.section == 0) {
        auto cell = cv.dequeueReusableCell(KXSubscibeRoomCell::kReuseIdentifier, ip);
        if (auto tile = std::dynamic_pointer_cast<KXSubscibeRoomCell>(cell); tile && item) tile->setRoomItem(*item);
        return cell;
    }
    auto cell = cv.dequeueReusableCell(KXSubscibeAnchorCell::kReuseIdentifier, ip);
    if (auto tile = std::dynamic_pointer_cast<KXSubscibeAnchorCell>(cell); tile && item) tile->setRoomItem(*item);
    return cell;
}

std::shared_ptr<ui::CollectionReusableView> KXSubscibeController::viewForSupplementaryElement(ui::CollectionView& cv,
                                                                                              const std::string& kind,
                                                                                              const ui::IndexPath& ip) {
    auto view = cv.dequeueReusableSupplementaryView(kind, kHeaderId, ip);
    auto header = std::dynamic_pointer_cast<KXRoomBaseReusableView>(view);
    if (header && ip.section >= 0 && ip.section < (int)dataes_.size()) {
        header->titleLabel->setText(dataes_[ip.section].sectionTitle);
    }
    return view;
}

ui::Size KXSubscibeController::sizeForItem(ui::CollectionView&, const ui::IndexPath& ip) {
    return ip.section == 0 ? ui::Size{210, 160} : ui::Size{76, 120};
}

double KXSubscibeController::minimumInteritemSpacingForSection(ui::CollectionView&, int section) {
    return section == 0 ? 20 : 40;
}

void KXSubscibeController::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    const KXRoomItemPtr* item = itemAt(ip);
    // itemAt returns the address of a stored pointer, and sortFollowList stores no null rooms, so
    // a non-null result can be dereferenced twice. A room without an id isn't opened.
    if (!item || CommonFunc::isEmptyString((*item)->roomId)) return;
    openRoomWithId((*item)->roomId, kRoomLabel);
}
