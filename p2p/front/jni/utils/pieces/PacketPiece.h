#pragma once
// A piece being assembled from the sub-pieces peers send: slot k holds sub-piece k (bytes
// k * 1158 onward) or nothing. Sub-pieces are accepted only when they are consistent with the
// piece they claim to belong to, so a piece never grows past 400 slots or mixes piece sizes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "p2p/front/jni/utils/pieces/DataPacket.h"
#include "p2p/front/jni/utils/base/ObjectPool.h"

namespace front {

class PacketPiece {
 public:
  PacketPiece() = default;
  PacketPiece(const PacketPiece&) = delete;
  PacketPiece& operator=(const PacketPiece&) = delete;

  // Also clears the complete flag.
  void setId(uint32_t id);
  uint32_t id() const { return id_; }
  bool idEquals(uint32_t id) const { return id_ == id; }
  bool complete() const { return complete_; }
  void markComplete() { complete_ = true; }
  size_t slotCount() const { return slots_.size(); }

  // (slots - 1) * 1158 + the last slot's payload; 0 with no slots or an empty last slot.
  int length() const;
  // Sum of the present payloads.
  int total() const;
  // The piece size the first present sub-piece carries; 0 with none.
  int pieceLength() const;
  // True when every sub-piece of the piece is present.
  bool isWhole() const;

  // Grows the slots to at least `minSlots` (capped at 400), then to the record's index + 1.
  // 0 when stored; -1 without a record; -2 when the slot is taken (the record is not kept);
  // -3 when the record is not a consistent sub-piece or its piece size differs from the others'.
  int addSubPiece(DataPacket* record, size_t minSlots);
  // -2 when the index is beyond the slots or the slot is empty; else 0 with the payload.
  int subPieceData(size_t index, const uint8_t** data, int* length) const;
  // Every present sub-piece goes back to the pool; the slots are emptied, the flag cleared.
  void releaseAll(ObjectPool<DataPacket>& pool);
  // From the first empty slot on, every sub-piece goes back and its slot is removed; the flag is
  // cleared. Answers the new length.
  int cutToContiguous(ObjectPool<DataPacket>& pool);

 private:
  uint32_t id_ = 0;
  std::vector<DataPacket*> slots_;
  bool complete_ = false;
};

}  // namespace front
