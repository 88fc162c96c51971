#pragma once
// The vendor peer wire tunnelled in HTTP (protocol 1, TCP): every message goes out as the body
// of one "POST /service" request; received request heads are skipped and their bodies read as
// the plain stream (handshake text "TAMM protocol").
#include <string>

#include "p2p/core/peers/Dispatch.h"

constexpr uint32_t kTunnelMaxContentLength = 133120;
// A request head that has not ended within this many bytes closes the connection.
constexpr uint32_t kTunnelMaxHeadBytes = 4096;

class CTammHttpDispatch : public CDispatch {
public:
    explicit CTammHttpDispatch(CDataPool* pool) : CDispatch(pool) {}
    int OnRecv(const KEY& key, ConnRecord& record) override;
    // The request head, then the message as its body (one send below 512 bytes, else two).
    int Send(const DataMsg& msg) override;

    // The request head for a body of `length` bytes to ip:port (network order).
    static std::string BuildRequestHead(uint32_t ip, uint16_t port, uint32_t length);
    // For the bytes of a request at `bytes`: the head's length, 0 while it has not ended, -1 when
    // it cannot be used (too long, or without a Content-Length within the bound).
    static int64_t RequestHeadLength(const uint8_t* bytes, uint32_t n);
};
