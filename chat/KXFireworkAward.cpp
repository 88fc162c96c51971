/*
 * Reads uid, coin and gold from a packet's data; anything but an object gives an empty award.
 */
#include "chat/KXFireworkAward.h"

#include "app/ui/KXSafe.h"

KXFireworkAward KXFireworkAward::fromJson(const Json::Value& data) {
    KXFireworkAward award;
    if (!data.isObject()) return award;
    award.uid = KXSafe::stringFor(data, "uid");
    award.coin = KXSafe::integerFor(data, "coin");
    award.gold = KXSafe::integerFor(data, "gold");
    return award;
}
