#pragma once
// A live source's store of window pieces: one PieceRecord per window slot, in window order, the
// packet pieces that peers gave up and that wait for their rest from the CDN, and the operations
// that store pieces from the CDN and from peers and read them back. Everything runs under the
// buffer's lock; the owner's callbacks run after it is released, and readers get copies, so no
// caller ever holds a pointer into a record the window may drop.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "p2p/front/jni/utils/pieces/DataPacket.h"
#include "p2p/front/jni/utils/base/ObjectPool.h"
#include "p2p/front/jni/utils/pieces/PacketPiece.h"
#include "p2p/front/jni/utils/pieces/PieceNode.h"
#include "p2p/front/jni/utils/pieces/PieceRecord.h"
#include "p2p/front/jni/utils/pieces/WindowSlot.h"

namespace front {

class PieceBuffer {
 public:
  // A piece became held at this window position.
  using PieceHeld = std::function<void(size_t position, uint32_t id)>;
  // The piece must come (again, whole) from the CDN.
  using FetchFromCdn = std::function<void(uint32_t id)>;

  PieceBuffer(ObjectPool<PacketPiece>& packetPieces, ObjectPool<DataPacket>& dataPackets, PieceWindow& window,
              PieceHeld pieceHeld, FetchFromCdn fetchFromCdn, ObjectPool<PieceRecord>& records);
  // Gives every record and kept packet piece back to the pools.
  ~PieceBuffer();
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;

  // Appends a wanted slot for `id` to the window and its record, together, so the two lists
  // never differ. 0; -1 when the record pool is exhausted (nothing added); -2 when the id does
  // not follow the newest slot's.
  int addRecord(uint32_t id);
  // A piece (or, with an offset of 1 or more, the rest of a kept packet piece) from the CDN;
  // kind WindowSlot::kHeldCdn or kHeldSecondCdn. 0 (also for null and for duplicates); -1 when
  // no record holds the id yet, so the caller retries; -2 for another kind.
  int storeCdnPiece(const PieceNode* node, uint8_t kind);
  // A piece from peers. The packet piece always goes back to the pools. 0 when stored or counted
  // as a duplicate; -1 when no record holds the id; -2 when the piece is not whole.
  int storePeerPiece(PacketPiece* piece);
  // Keeps a piece peers gave up until the CDN sends its rest (an empty one is released).
  void keepPacketPiece(PacketPiece* piece);
  // Releases its sub-pieces and gives it back to its pool.
  void releasePacketPiece(PacketPiece* piece);

  // The record's length (-1 while not held) with a copy of its bytes; 0 when no record has the id.
  int readById(uint32_t id, std::vector<uint8_t>* out) const;
  // The first held record, oldest first, whose id is at least `id`: its length, id and bytes;
  // -1 when there is none.
  int readFirstFrom(uint32_t id, uint32_t* foundId, std::vector<uint8_t>* out) const;
  // A node with an owned copy of the held piece (for the pipe writer); null when not held.
  PieceNode* copyNodeById(uint32_t id) const;
  // Copies `count` bytes of sub-piece `index`: 0; -2 when the id is outside the window; -1 while
  // the piece is not held; -3 when the bytes lie outside the piece.
  int copySubPiece(uint32_t id, size_t index, uint8_t* destination, size_t count) const;
  // -1 when no record has the id.
  int lengthById(uint32_t id) const;
  // Removes the oldest slot and record, and any kept packet piece that fell out with it.
  void dropOldest();

  size_t recordCount() const;
  size_t keptCount() const;

 private:
  struct Entry {
    PieceRecord* record;
    WindowSlot* slot;
  };
  struct Pending {
    bool held = false;
    size_t position = 0;
    uint32_t heldId = 0;
    bool fetch = false;
    uint32_t fetchId = 0;
  };

  // Position of the record with this id, or -1.
  long findLocked(uint32_t id) const;
  // True when the kind-over-state pair is a duplicate (counted).
  static bool countDuplicate(uint8_t kind, uint8_t state, long long bytes);
  int completeKept(const PieceNode* node, uint8_t kind, Pending& pending);
  void releaseLocked(PacketPiece* piece);
  void fire(const Pending& pending);

  ObjectPool<PacketPiece>& packetPieces_;
  ObjectPool<DataPacket>& dataPackets_;
  ObjectPool<PieceRecord>& records_;
  PieceWindow& window_;
  PieceHeld pieceHeld_;
  FetchFromCdn fetchFromCdn_;
  mutable std::mutex lock_;
  std::deque<Entry> entries_;
  std::list<PacketPiece*> kept_;
};

}  // namespace front
