#pragma once
// The vendor peer wire in scrambled frames (protocol 2, TCP): one frame per message with fresh
// random keys and pad, the head scrambled over 100 bytes with EncodeBuffer. Before the handshake
// frame only id-13 and id-12 frames come, each read by its own length; an unscrambled handshake
// or message is accepted too.
#include <vector>

#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/ScrambledFrame.h"

class CTammDispatch : public CDispatch {
public:
    explicit CTammDispatch(CDataPool* pool);
    int OnRecv(const KEY& key, ConnRecord& record) override;
    // The message in a new frame on the KEY's socket.
    int Send(const DataMsg& msg) override;

protected:
    CTammDispatch(CDataPool* pool, const ScrambleScheme& scheme, const char* name);

private:
    // One frame (or unscrambled message) at `bytes`: bytes consumed, 0 to wait, -1 framing error.
    int64_t Step(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n);

    const ScrambleScheme& m_scheme;
    const char* m_name;
    std::vector<uint8_t> m_recvOuter, m_recvInner;  // W + 4 and W bytes
};
