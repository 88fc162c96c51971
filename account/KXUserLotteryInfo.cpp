/*
 * Converts the lottery record from JSON to a struct and back, using the same five keys both ways.
 */
#include "account/KXUserLotteryInfo.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXLotteryInfo> KXLotteryInfo::fromJson(const Json::Value& json) {
    // Null tells the caller that no record came, which differs from a record whose counts are
    // zero.
    if (!json.isObject()) return nullptr;
    auto l = std::make_shared<KXLotteryInfo>();
    base::mapInt64(json, "chance", l->chance);
    base::mapBool(json, "islogin", l->islogin);
    base::mapBool(json, "bindMobile", l->bindMobile);
    base::mapInt64(json, "totalChance", l->totalChance);
    base::mapInt64(json, "lefttime", l->lefttime);
    return l;
}

Json::Value KXLotteryInfo::toJson() const {
    Json::Value j(Json::objectValue);
    j["chance"] = Json::Int64(chance);
    j["islogin"] = islogin;
    j["bindMobile"] = bindMobile;
    j["totalChance"] = Json::Int64(totalChance);
    j["lefttime"] = Json::Int64(lefttime);
    return j;
}
