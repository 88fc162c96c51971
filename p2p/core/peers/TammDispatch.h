#pragma once
// The vendor peer wire in scrambled frames (protocol 2, TCP): one frame per message with fresh
// random keys and pad, the head scrambled over 100 bytes with EncodeBuffer. Before the handshake
// frame only id-13 and id-12 frames come, each read by its own length; an unscrambled handshake
// or message is accepted too.
#include "p2p/core/peers/ScrambledDispatch.h"

class CTammDispatch : public CScrambledDispatch {
public:
    explicit CTammDispatch(CDataPool* pool);
    // The message in a new frame on the KEY's socket.
    int Send(const DataMsg& msg) override;

protected:
    CTammDispatch(CDataPool* pool, const ScrambleScheme& scheme, const char* name);
    int64_t Step(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n) override;
};
