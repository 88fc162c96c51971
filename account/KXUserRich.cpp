/*
 * Reads and writes the two balances, each as a nested object with its own converter. The outer
 * record holds them by pointer, so a missing balance stays distinct from a balance of zero in both
 * directions.
 */
#include "account/KXUserRich.h"

#include "platform/base/ModelMap.h"

KXCoin KXCoin::fromJson(const Json::Value& json) {
    KXCoin c;
    base::mapInt64(json, "count", c.count);
    base::mapBool(json, "enable", c.enable);
    return c;
}

Json::Value KXCoin::toJson() const {
    Json::Value j(Json::objectValue);
    j["count"] = Json::Int64(count);
    j["enable"] = enable;
    return j;
}

KXGold KXGold::fromJson(const Json::Value& json) {
    KXGold g;
    base::mapInt64(json, "count", g.count);
    base::mapBool(json, "enable", g.enable);
    base::mapBool(json, "lock", g.lock);
    return g;
}

Json::Value KXGold::toJson() const {
    Json::Value j(Json::objectValue);
    j["count"] = Json::Int64(count);
    j["enable"] = enable;
    j["lock"] = lock;
    return j;
}

std::shared_ptr<KXUserRich> KXUserRich::fromJson(const Json::Value& json) {
    if (!json.isObject()) return nullptr;
    auto r = std::make_shared<KXUserRich>();
    // Indexing a const object by an absent key yields a null value, so a missing or malformed coin
    // leaves the pointer null.
    if (json["coin"].isObject()) r->coin = std::make_shared<KXCoin>(KXCoin::fromJson(json["coin"]));
    if (json["gold"].isObject()) r->gold = std::make_shared<KXGold>(KXGold::fromJson(json["gold"]));
    return r;
}

Json::Value KXUserRich::toJson() const {
    Json::Value j(Json::objectValue);
    // A null balance is left out rather than written as zero.
    if (coin) j["coin"] = coin->toJson();
    if (gold) j["gold"] = gold->toJson();
    return j;
}
