/*
 * Collects sub-piece records by index and tells when they make up a whole piece. The slots are
 * bare pointers to pooled records: addSubPiece() takes a record over only when it returns 0, and
 * releaseAll() or cutToContiguous() hands records back. Destroying a PacketPiece returns none of
 * them, so releaseAll() must come first.
 */
#include "p2p/front/jni/utils/pieces/PacketPiece.h"

#include <algorithm>

namespace front {

void PacketPiece::setId(uint32_t id) {
  id_ = id;
  complete_ = false;
}

int PacketPiece::length() const {
  if (slots_.empty() || !slots_.back()) return 0;
  // Slots before the last count as full even when empty: three slots ending in 84 bytes give 2 *
  // 1158 + 84 = 2400. total() counts only what is present.
  return int((slots_.size() - 1) * DataPacket::kSubPieceSize + slots_.back()->payloadLength());
}

int PacketPiece::total() const {
  int sum = 0;
  for (const DataPacket* p : slots_)
    if (p) sum += p->payloadLength();
  return sum;
}

int PacketPiece::pieceLength() const {
  for (const DataPacket* p : slots_)
    if (p) return int(p->pieceSize());
  return 0;
}

bool PacketPiece::isWhole() const {
  int size = pieceLength();
  if (size <= 0 || slots_.size() != DataPacket::subPieceCount(uint32_t(size))) return false;
  return std::all_of(slots_.begin(), slots_.end(), [](const DataPacket* p) { return p != nullptr; });
}

int PacketPiece::addSubPiece(DataPacket* record, size_t minSlots) {
  if (!record) return -1;
  if (!record->isConsistentSubPiece()) return -3;
  int size = pieceLength();
  if (size > 0 && uint32_t(size) != record->pieceSize()) return -3;
  size_t index = record->index();  // below 400: checked by isConsistentSubPiece
  // With minSlots 10, index 2 gives 10 slots and index 12 gives 13.
  size_t want = std::max(std::min(minSlots, DataPacket::kMaxSubPieces), index + 1);
  if (slots_.size() < want) slots_.resize(want, nullptr);
  if (slots_[index]) return -2;
  slots_[index] = record;
  return 0;
}

int PacketPiece::subPieceData(size_t index, const uint8_t** data, int* length) const {
  if (index >= slots_.size() || !slots_[index]) return -2;
  const uint8_t* p = nullptr;
  int n = slots_[index]->payload(&p);
  if (data) *data = p;
  if (length) *length = n;
  return 0;
}

void PacketPiece::releaseAll(ObjectPool<DataPacket>& pool) {
  for (DataPacket*& p : slots_) {
    if (!p) continue;
    p->clear();
    pool.giveBack(p);
    p = nullptr;
  }
  slots_.clear();
  complete_ = false;
}

int PacketPiece::cutToContiguous(ObjectPool<DataPacket>& pool) {
  auto firstEmpty = std::find(slots_.begin(), slots_.end(), nullptr);
  // With slots 0, 1 and 3 filled, record 3 goes back and slots 0 and 1 stay, for a length of 2316
  // when both are full.
  for (auto it = firstEmpty; it != slots_.end(); ++it) {
    if (!*it) continue;
    (*it)->clear();
    pool.giveBack(*it);
  }
  slots_.erase(firstEmpty, slots_.end());
  complete_ = false;
  return length();
}

}  // namespace front
