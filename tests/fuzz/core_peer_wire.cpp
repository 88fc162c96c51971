// fuzz-deps: p2p_core
// The task peer-wire reader: any bytes give a verdict, never a read outside them; what it accepts
// against the task lies inside the task.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/core/peers/PeerWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using namespace peerwire;
    const bool zero = (data[0] & 1) != 0;
    TaskShape task;
    task.pieceCount = data[0] >> 1;
    task.pieceLength = 32768;
    task.totalSize = uint64_t(task.pieceCount) * task.pieceLength - (task.pieceCount ? 100 : 0);
    const uint8_t* bytes = data + 1;
    const uint32_t length = uint32_t(size - 1);
    Handshake hs;
    ReadHandshake(bytes, length, hs);
    Message m;
    if (ReadMessage(bytes, length, zero, m) != Verdict::kOk) return 0;
    if (m.length != length || m.payloadLength + 5 != length) std::abort();
    if (CheckAgainstTask(m, task) != Verdict::kOk) return 0;
    if (m.id == kRequest || m.id == kPiece) {
        if (m.index >= task.pieceCount) std::abort();
        if (uint64_t(m.index) * task.pieceLength + m.begin + m.blockLength > task.totalSize) std::abort();
    }
    if (m.id == kBitField && task.HasMeta() && m.payloadLength != task.BitFieldBytes()) std::abort();
    return 0;
}
