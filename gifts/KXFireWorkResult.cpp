/*
 * Reads a firework's prize from JSON, leaving the defaults when the input isn't an object, and
 * hands it on as the chat list's award type.
 */
#include "gifts/KXFireWorkResult.h"

#include "platform/base/ModelMap.h"

KXFireWorkResult KXFireWorkResult::fromJson(const Json::Value& json) {
    KXFireWorkResult result;
    if (!json.isObject()) return result;
    base::mapInt64(json, "gold", result.gold);
    base::mapInt64(json, "coin", result.coin);
    base::mapString(json, "uid", result.uid);
    base::mapInt64(json, "pos", result.pos);
    return result;
}

// The tier isn't carried over; the award is tied to its firework by uid.
KXFireworkAward KXFireWorkResult::toAward() const {
    KXFireworkAward award;
    award.uid = uid;
    award.coin = coin;
    award.gold = gold;
    return award;
}
