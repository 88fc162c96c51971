/*
 * Copies log entries out of the service's JSON by key and leaves the date as text. The two string
 * getters parse that text anew on each call through KXLogDate.
 */
#include "gifts/KXGiftUseLogModel.h"

#include "gifts/KXLogDate.h"
#include "platform/base/ModelMap.h"

KXGiftUseLogModel KXGiftUseLogModel::initWithDict(const Json::Value& dict) {
    KXGiftUseLogModel m;
    base::mapInt64(dict, "count", m.count);
    base::mapString(dict, "dateline", m.dateline);
    base::mapString(dict, "name", m.name);
    base::mapString(dict, "nickname", m.nickname);
    base::mapString(dict, "orderid", m.orderid);
    base::mapInt64(dict, "uid", m.uid);
    return m;
}

std::vector<KXGiftUseLogModel> KXGiftUseLogModel::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXGiftUseLogModel::initWithDict);
}

// Both getters give nothing for a malformed dateline, so callers must test the optional before
// reading it.
std::optional<std::string> KXGiftUseLogModel::stringYearMonthDay() const { return KXLogDate::yearMonthDay(dateline); }
std::optional<std::string> KXGiftUseLogModel::stringTime() const { return KXLogDate::time(dateline); }
