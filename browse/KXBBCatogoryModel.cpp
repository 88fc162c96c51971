/*
 * Turns category JSON into models whose tile count is derived from their rooms, with one setter
 * keeping the two in step.
 */
#include "browse/KXBBCatogoryModel.h"

#include "browse/KXHomeCatogoryModel.h"
#include "platform/base/ModelMap.h"

void KXBBCatogoryModel::setLists(std::vector<KXRoomItemPtr> lists) {
    lists_ = std::move(lists);
    // Counts lists_, not the parameter, which has just been moved from.
    itemCount = KXHomeCatogoryModel::itemCountFor((int64_t)lists_.size());
}

std::shared_ptr<KXBBCatogoryModel> KXBBCatogoryModel::fromJson(const Json::Value& json) {
    auto m = std::make_shared<KXBBCatogoryModel>();
    base::mapString(json, "gameIds", m->gameIds);
    base::mapString(json, "title", m->title);
    // Goes through setLists so that itemCount is set too.
    m->setLists(KXRoomItem::listFromJson(base::jsonMember(json, "lists")));
    return m;
}

std::vector<std::shared_ptr<KXBBCatogoryModel>> KXBBCatogoryModel::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXBBCatogoryModel::fromJson);
}
