#include "p2p/core/live/AgentMsg.h"

#include <new>

uint8_t* AgentAllocBuffer(size_t size) { return new (std::nothrow) uint8_t[size ? size : 1]; }

void AgentFreeBuffer(uint8_t* buffer) { delete[] buffer; }

uint8_t* AgentMsgBuffer(const uint8_t* bytes, size_t length) {
    if (!bytes || length < sizeof(AgentMsg)) return nullptr;
    switch (bytes[4]) {
    case AGENTRANGE:
    case AGENGLIVEHEADER:
    case AGENTLIVERANGE: {
        AgentRangeMsg m;
        return AgentReadMsg(bytes, length, m) ? m.buffer : nullptr;
    }
    case AGENTM3U8: {
        AgentM3u8Msg m;
        return AgentReadMsg(bytes, length, m) ? m.buffer : nullptr;
    }
    case AGENTM3U8TS: {
        AgentM3u8TsMsg m;
        return AgentReadMsg(bytes, length, m) ? m.buffer : nullptr;
    }
    default:
        return nullptr;
    }
}
