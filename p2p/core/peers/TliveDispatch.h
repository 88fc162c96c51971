#pragma once
// Live-peer messages in scrambled frames (protocol 4, TCP or reliable UDP): the 100-byte head
// window with EncodeBuffer, the inner key of each frame the CRC-32 of its message (over its first
// length mod 256 bytes), checked when the peer's handshake asks for it (top bit of byte 64).
// Everything it queues is of the live family.
#include "p2p/core/peers/ScrambledDispatch.h"

constexpr uint32_t kLiveHandshakeSize = 72;
constexpr uint32_t kLiveHandshakeCrcByte = 64;  // its top bit asks the receiver to check CRCs

class CTliveDispatch : public CScrambledDispatch {
public:
    explicit CTliveDispatch(CDataPool* pool);
    // The message in a new frame whose inner key is its CRC, on the socket or reliable UDP.
    int Send(const DataMsg& msg) override;
    void OnConnected(const KEY& key, int32_t transport) override;  // 30, flag 0
    void OnClosed(const KEY& key, int32_t transport) override;     // 31, flag 1

    // The inner key of a frame carrying this message.
    static uint32_t MessageCrc(const uint8_t* msg, uint32_t length);

protected:
    int64_t Step(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n) override;
    bool Deliver(const KEY& key, ConnRecord& record, const uint8_t* msg, uint32_t length) override;
    void OnMessageHead(ConnRecord& record, const ScrambledHead& head) override { record.innerKey = head.k2; }

private:
    // Queues a message after the CRC check of CRC mode; false when the check failed or the queue
    // refused it.
    bool DeliverChecked(const KEY& key, ConnRecord& record, const uint8_t* msg, uint32_t length, bool handshake);
};
