#pragma once
// The window of pieces a live source keeps ahead of the player: the pools its pieces come from,
// the window of wanted ids with its have-map, the piece buffer over them and the next id to want.
// The FLV and TS sources keep one each; they differ only in who fetches a newly wanted id.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/pieces/DataPacket.h"
#include "p2p/front/jni/utils/base/ObjectPool.h"
#include "p2p/front/jni/utils/pieces/PacketPiece.h"
#include "p2p/front/jni/utils/pieces/PieceBuffer.h"
#include "p2p/front/jni/utils/pieces/PieceRecord.h"
#include "p2p/front/jni/utils/pieces/WindowSlot.h"

namespace front {

class LivePieceWindow {
 public:
  static constexpr size_t kSlots = 160;

  // `owner` names the source in the log; `fetchFromCdn` is how the buffer has a piece fetched
  // again, whole.
  LivePieceWindow(std::string owner, PieceBuffer::FetchFromCdn fetchFromCdn);
  LivePieceWindow(const LivePieceWindow&) = delete;
  LivePieceWindow& operator=(const LivePieceWindow&) = delete;

  // The records of the play's first `count` ids from `start` on; the caller fetches them.
  void begin(uint32_t start, int count);
  // Wants every id before `end` that is not wanted yet, sliding the oldest slot out when the
  // window is full; `fetch` runs for each new id after its record exists, outside the window
  // lock. Nothing before begin(); a stop or an exhausted record pool ends it early.
  void extendTo(uint32_t end, const std::function<void(uint32_t)>& fetch, const std::atomic<int>& stop);

  size_t size() const;
  uint32_t nextId() const { return nextId_.load(); }
  // 0 while the window is empty.
  uint32_t oldestId() const;
  std::vector<uint8_t> haveMap() const;
  // True while `id` has a slot.
  bool contains(uint32_t id) const;
  // The slot's WindowSlot state; 0 outside the window.
  uint8_t slotState(uint32_t id) const;

  PieceBuffer& pieces() { return *pieces_; }
  // What the peer side shares: the pools, the slots and have-map, and the lock over them.
  ObjectPool<PacketPiece>& packetPieces() { return packetPieces_; }
  ObjectPool<DataPacket>& dataPackets() { return dataPackets_; }
  PieceWindow& slots() { return window_; }
  uint8_t* haveMapSlots() { return haveMap_; }
  std::mutex& lock() const { return lock_; }

 private:
  void slideLocked();
  bool containsLocked(uint32_t id) const;

  std::string owner_;
  // Pools before everything that takes from them, so they go last.
  ObjectPool<PacketPiece> packetPieces_;
  ObjectPool<DataPacket> dataPackets_;
  ObjectPool<PieceRecord> pieceRecords_;
  PieceWindow window_;
  uint8_t haveMap_[kSlots] = {};
  mutable std::mutex lock_;
  std::mutex extendLock_;  // one extension at a time
  std::atomic<uint32_t> nextId_{0};
  std::unique_ptr<PieceBuffer> pieces_;
};

}  // namespace front
