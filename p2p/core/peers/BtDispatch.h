#pragma once
// The plain peer wire (protocol 3) over TCP, UDP or reliable UDP: id-13 and id-12 messages before
// the handshake, the 68-byte handshake (byte 19, a text containing "protocol"), then messages of
// a big-endian u32 length and that many bytes. Answers a policy-file request that comes instead
// of a handshake, once per connection (later ones are dropped unanswered).
#include "p2p/core/peers/Dispatch.h"

// What a policy-file request gets: the text and its closing zero byte.
extern const char kPolicyRequest[];  // "<policy-file-request/>"
extern const char kPolicyAnswer[];   // 88 characters
constexpr uint32_t kPolicyAnswerSize = 89;

class CBtDispatch : public CDispatch {
public:
    explicit CBtDispatch(CDataPool* pool) : CDispatch(pool) {}
    int OnRecv(const KEY& key, ConnRecord& record) override;
    // The message unchanged, on the socket or the reliable-UDP connection.
    int Send(const DataMsg& msg) override;
};
