/*
 * Copies three fields out of a packet and keeps the whole packet beside them; a non-object gives
 * defaults.
 */
#include "chat/KXFireworkInfo.h"

#include "app/ui/KXSafe.h"

KXFireworkInfo KXFireworkInfo::fromPacket(const Json::Value& packet) {
    KXFireworkInfo info;
    if (!packet.isObject()) return info;
    info.uid = KXSafe::stringFor(packet, "uid");
    info.name = KXSafe::stringFor(packet, "name");
    info.pos = KXSafe::integerFor(packet, "pos");
    info.packet = packet;
    return info;
}
