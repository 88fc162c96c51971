#pragma once
// The HTTP agent's result records: one per finished or failed download, queued by the agent and
// copied out by the message pool (CHttpAgent::GetMsg). They hold pointers and native byte order,
// so they never leave the process. The receiver owns the body buffer and frees it with
// AgentFreeBuffer, also when it ignores the message; text fields travel inside the record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "p2p/core/base/Hash.h"

enum AgentMsgId : uint8_t {
    AGENTM3U8 = 169,
    AGENTM3U8TS = 170,
    AGENTRANGE = 171,
    AGENGLIVEHEADER = 172,
    AGENTLIVERANGE = 173,
    AGENT302REQUEST = 174,
    AGENTKEYFRAME = 175,
};

// Agent results: 0 complete, 1 partial or failed, 2 nothing received (or not a redirect),
// 3 HTTP error status (task kinds).
constexpr uint8_t kAgentComplete = 0;
constexpr uint8_t kAgentPartial = 1;
constexpr uint8_t kAgentNothing = 2;
constexpr uint8_t kAgentHttpError = 3;

constexpr size_t kAgentTextMax = 1024;  // URL and redirect target fields, terminator included
constexpr size_t kAgentNameMax = 256;   // segment names

#pragma pack(push, 1)
// The common head. `length` counts the bytes after itself.
struct AgentMsg {
    uint32_t length;
    uint8_t id;
    uint8_t result;
    uint8_t hash[20];
};

// 171, 172, 173: length field 90.
struct AgentRangeMsg : AgentMsg {
    uint8_t* buffer;  // body bytes or null; allocated with AgentAllocBuffer
    int64_t start;
    int64_t received;
    int64_t size;
    int64_t end;
    int64_t oft;
    int64_t tt;
    uint32_t idx;
    uint32_t max;
    uint32_t hl;
};

// 169
struct AgentM3u8Msg : AgentMsg {
    uint8_t* buffer;
    int64_t received;
    char url[kAgentTextMax];
};

// 170
struct AgentM3u8TsMsg : AgentMsg {
    char name[kAgentNameMax];
    uint8_t* buffer;
    int64_t start;
    int64_t received;
    int64_t size;
};

// 174: the whole Location value ("http://" included), empty on failure.
struct Agent302Msg : AgentMsg {
    char target[kAgentTextMax];
};

// 175: the KeyFrame header's value, -1 on failure.
struct AgentKeyFrameMsg : AgentMsg {
    int32_t keyFrame;
};
#pragma pack(pop)

static_assert(sizeof(AgentRangeMsg) - sizeof(uint32_t) == 90, "range records carry 90 bytes after the length");

// Body buffers handed over in messages.
uint8_t* AgentAllocBuffer(size_t size);
void AgentFreeBuffer(uint8_t* buffer);

// Fills the head of a record of type T (length = sizeof(T) - 4).
template <class T>
void AgentInitMsg(T& msg, uint8_t id, uint8_t result, const HASH& hash) {
    std::memset(&msg, 0, sizeof msg);
    msg.length = uint32_t(sizeof(T) - sizeof(uint32_t));
    msg.id = id;
    msg.result = result;
    std::memcpy(msg.hash, hash.data, sizeof msg.hash);
}

// Reads a copied record back into `out` when the bytes hold a whole record of type T with the
// expected length field; false otherwise (the caller then frees nothing it does not own).
template <class T>
bool AgentReadMsg(const uint8_t* bytes, size_t length, T& out) {
    if (!bytes || length < sizeof(T)) return false;
    std::memcpy(&out, bytes, sizeof(T));
    return out.length == sizeof(T) - sizeof(uint32_t);
}

// The body buffer a copied record hands over (range, playlist and segment records), or null.
uint8_t* AgentMsgBuffer(const uint8_t* bytes, size_t length);
