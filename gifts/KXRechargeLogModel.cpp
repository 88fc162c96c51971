/*
 * Turns the service's JSON into log entries, key by key, and derives the date and time texts from
 * the stored dateline.
 */
#include "gifts/KXRechargeLogModel.h"

#include "gifts/KXLogDate.h"
#include "platform/base/ModelMap.h"

KXRechargeLogModel KXRechargeLogModel::fromJson(const Json::Value& json) {
    KXRechargeLogModel m;
    base::mapInt64(json, "amount", m.amount);
    base::mapInt64(json, "channel", m.channel);
    base::mapString(json, "dateline", m.dateline);
    base::mapString(json, "uid", m.uid);
    base::mapString(json, "orderId", m.orderId);
    base::mapString(json, "tradeNo", m.tradeNo);
    base::mapString(json, "note", m.note);
    base::mapString(json, "totalFee", m.totalFee);
    base::mapInt64(json, "status", m.status);
    return m;
}

std::vector<KXRechargeLogModel> KXRechargeLogModel::listFromJson(const Json::Value& array) {
    // Each object goes through fromJson, so a list entry and a single one are read by the same
    // rules.
    return base::objectList(array, &KXRechargeLogModel::fromJson);
}

// Worked out from dateline at each call and not stored, so both texts follow a changed dateline.
std::optional<std::string> KXRechargeLogModel::stringYearMonthDay() const { return KXLogDate::yearMonthDay(dateline); }
std::optional<std::string> KXRechargeLogModel::stringTime() const { return KXLogDate::time(dateline); }
