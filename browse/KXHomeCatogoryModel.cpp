/*
 * Builds home sections from JSON and works out their tile size, tile count and row height. Parsing
 * goes through setLists, which recomputes these figures together, so they match the rooms and the
 * screen size at that call.
 */
#include "browse/KXHomeCatogoryModel.h"

#include "platform/base/ModelMap.h"
#include "platform/ui/Screen.h"

namespace {
// The tile's width-to-height ratio, as the single-precision value of 421/328 it always was.
const double kTileRatio = (double)(float)(421.0 / 328.0);
}  // namespace

int64_t KXHomeCatogoryModel::itemCountFor(int64_t n) {
    if (n < 4) return 0;
    if (n >= 9) return 8;
    // 5, 6 or 7 rooms fill one row of 4; 8 passes through as two rows.
    if (n % 4 != 0) return 4;
    return n;
}

void KXHomeCatogoryModel::setLists(std::vector<KXRoomItemPtr> lists) {
    lists_ = std::move(lists);
    // One 75 is the width KXHomeCell leaves free; the other is five 15-point gaps around and
    // between four tiles.
    itemW = (ui::Screen::main().longSide() - 75 - 75) * 0.25;
    itemH = itemW / kTileRatio;
    // Eight tiles need 2 * (itemH + 15) + 15 + 44, the 44 being the title bar. With no tiles the
    // height is 0 and the row vanishes.
    itemCount = itemCountFor((int64_t)lists_.size());
    cellHeight = itemCount > 0 ? (itemH + 15) * (double)(itemCount / 4) + 15 + 44 : 0;
}

bool KXHomeCatogoryModel::hasGame() const { return !gameIds.empty() && gameIds != "null"; }

std::shared_ptr<KXHomeCatogoryModel> KXHomeCatogoryModel::fromJson(const Json::Value& json) {
    auto m = std::make_shared<KXHomeCatogoryModel>();
    base::mapString(json, "gameIds", m->gameIds);
    base::mapString(json, "title", m->title);
    base::mapString(json, "nums", m->nums);
    m->setLists(KXRoomItem::listFromJson(base::jsonMember(json, "lists")));
    return m;
}

std::vector<std::shared_ptr<KXHomeCatogoryModel>> KXHomeCatogoryModel::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXHomeCatogoryModel::fromJson);
}
