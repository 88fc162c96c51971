#include "Network/Barrage/KXChatMessage.h"

#include <cstdint>

#include "Network/Barrage/BarragePacket.h"

const Json::Value& KXChatMessage::packet() {
    if (!source.empty()) {
        // The text was checked when the line was read, so it parses.
        if (!BarrageJson::parse(reinterpret_cast<const uint8_t*>(source.data()), source.size(), dict))
            dict = Json::Value();
        source.clear();
    }
    return dict;
}
