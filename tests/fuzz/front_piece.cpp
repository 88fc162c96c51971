// fuzz-deps: p2p_front
// Peer data packets assembled into pieces and stored in a piece buffer, and the pipe writer's
// FLV filter, on hostile bytes. Input: records of a 2-byte little-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "p2p/front/jni/global/FlvPieceFilter.h"
#include "p2p/front/jni/utils/pieces/PieceBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace front;
  ObjectPool<PacketPiece> packets(4, true, 8);
  ObjectPool<DataPacket> subPieces(16, true, 64);
  ObjectPool<PieceRecord> records(4, true, 8);
  PieceWindow window;
  {
    PieceBuffer buffer(packets, subPieces, window, nullptr, nullptr, records);
    for (uint32_t id = 0; id < 4; ++id) buffer.addRecord(id);
    PacketPiece* piece = packets.take();
    piece->setId(uint32_t(size % 4));
    size_t pos = 0;
    while (pos + 2 <= size) {
      // The two length bytes are read low byte first, so 05 01 asks for 261 bytes.
      size_t n = data[pos] | (size_t(data[pos + 1]) << 8);
      pos += 2;
      // A record may claim more bytes than remain. Cutting the length to the rest keeps parse
      // inside the input, and the shortened record becomes the last one.
      if (n > size - pos) n = size - pos;
      DataPacket* p = subPieces.take();
      if (!p) break;
      // The packet length also picks the position: 10 bytes give 10 % 7 = 3. A packet that either
      // call refuses is cleared and returned to its pool, while an accepted one stays with the
      // piece.
      if (p->parse(data + pos, n, nullptr) != 0 || piece->addSubPiece(p, n % 7) != 0) {
        p->clear();
        subPieces.giveBack(p);
      }
      pos += n;
      if (piece->isWhole()) {
        // After this call the loop drops its pointer and takes a fresh piece. A null from the pool
        // ends the loop, which is why the pointer is tested again below.
        buffer.storePeerPiece(piece);
        piece = packets.take();
        if (!piece) break;
        piece->setId(uint32_t(pos % 4));
      }
    }
    if (piece) {
      piece->cutToContiguous(subPieces);
      buffer.keepPacketPiece(piece);
    }
    uint8_t out[DataPacket::kSubPieceSize];
    for (uint32_t id = 0; id < 4; ++id) {
      int len = buffer.lengthById(id);
      if (len > int(DataPacket::kMaxPieceSize)) __builtin_trap();
      // The length runs from 0 to kSubPieceSize inclusive, so even the longest request fits in
      // out.
      buffer.copySubPiece(id, size % 401, out, size % (DataPacket::kSubPieceSize + 1));
    }
  }
  FlvPieceFilter filter;
  std::vector<uint8_t> content;
  FlvPieceFilter::extract(data, size, content);
  size_t before = content.size();
  filter.filter(content);
  if (content.size() > before) __builtin_trap();
  return 0;
}
