#pragma once
// What the scrambled and live framings share: a stream read frame by frame, each frame's head
// decoded from whole words and its message handed on once the whole frame has arrived, and
// unscrambled messages accepted once a head cannot be a frame's.
#include <vector>

#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/ScrambledFrame.h"

class CScrambledDispatch : public CDispatch {
public:
    int OnRecv(const KEY& key, ConnRecord& record) override;

protected:
    CScrambledDispatch(CDataPool* pool, uint8_t family, const ScrambleScheme& scheme, const char* name);
    // One frame (or unscrambled message) at `bytes`: the bytes consumed, 0 to wait, -1 for a
    // framing error.
    virtual int64_t Step(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n) = 0;
    // Hands one message on; false ends the connection.
    virtual bool Deliver(const KEY& key, ConnRecord& record, const uint8_t* msg, uint32_t length);
    // A message frame's head validated.
    virtual void OnMessageHead(ConnRecord& /*record*/, const ScrambledHead& /*head*/) {}

    // After the handshake: one message frame or unscrambled message.
    int64_t MessageStep(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n);
    // The head at `bytes`, with `after` plain bytes known past the key copies; its plain bytes in Plain().
    ScrambledHead DecodeHead(const uint8_t* bytes, uint32_t n, uint32_t after);
    // Unscrambles a whole frame's head in place.
    void WriteBack(uint8_t* bytes, uint32_t total);
    const uint8_t* Plain() const { return m_recvInner.data(); }

    const ScrambleScheme& m_scheme;
    const char* m_name;

private:
    std::vector<uint8_t> m_recvOuter, m_recvInner;  // W + 4 and W bytes, shared under the manager's lock
};
