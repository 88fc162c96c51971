/*
 * Stores pieces arriving from the CDN and from peers into records that run parallel to the
 * window's slots, and copies them out to readers. addRecord() opens a place at the new end and
 * dropOldest() closes one at the old end, so ids in entries_ stay consecutive and an id maps
 * straight to a position. Incomplete peer pieces wait in kept_ until a CDN node with an offset
 * supplies the rest. The store methods note their outcome in a Pending under lock_ and call fire()
 * once the lock is released.
 */
#include "p2p/front/jni/utils/pieces/PieceBuffer.h"

#include <cstring>

#include "p2p/front/jni/utils/base/ClientHooks.h"

namespace front {

PieceBuffer::PieceBuffer(ObjectPool<PacketPiece>& packetPieces, ObjectPool<DataPacket>& dataPackets,
                         PieceWindow& window, PieceHeld pieceHeld, FetchFromCdn fetchFromCdn,
                         ObjectPool<PieceRecord>& records)
    : packetPieces_(packetPieces),
      dataPackets_(dataPackets),
      records_(records),
      window_(window),
      pieceHeld_(std::move(pieceHeld)),
      fetchFromCdn_(std::move(fetchFromCdn)) {}

PieceBuffer::~PieceBuffer() {
  std::lock_guard<std::mutex> g(lock_);
  for (Entry& e : entries_) {
    e.record->reset();
    records_.giveBack(e.record);
  }
  entries_.clear();
  for (PacketPiece* p : kept_) releaseLocked(p);
  kept_.clear();
}

int PieceBuffer::addRecord(uint32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  // A gap would break the position arithmetic in findLocked(), so only the next id is accepted; an
  // empty buffer takes any id.
  if (!entries_.empty() && id != entries_.back().record->id() + 1) return -2;
  PieceRecord* record = records_.take();
  if (!record) return -1;
  record->setEmpty(id);
  window_.push_back(std::make_unique<WindowSlot>(id));
  entries_.push_back({record, window_.back().get()});
  return 0;
}

long PieceBuffer::findLocked(uint32_t id) const {
  if (entries_.empty()) return -1;
  // Ids are consecutive, so the position is the distance from the oldest (modulo 2^32).
  uint32_t pos = id - entries_.front().record->id();
  // An id before the oldest wraps to a huge distance and fails here: with oldest 100, id 103 gives
  // 3 and id 99 gives 4294967295.
  if (pos >= entries_.size()) return -1;
  return entries_[pos].record->id() == id ? long(pos) : -1;
}

// Compares the arriving kind with the source the slot already holds; a counted pair tells the
// caller to leave the record alone. Other pairs, such as a wanted slot, return false and the
// caller goes on to store.
bool PieceBuffer::countDuplicate(uint8_t kind, uint8_t state, long long bytes) {
  const char* key = nullptr;
  if (kind == WindowSlot::kHeldSecondCdn && state == WindowSlot::kHeldPeers) key = "3rdP2pDup";
  if (kind == WindowSlot::kHeldSecondCdn && state == WindowSlot::kHeldCdn) key = "3rdCdnDup";
  if (kind == WindowSlot::kHeldCdn && state == WindowSlot::kHeldSecondCdn) key = "cdn3rdDup";
  if (kind == WindowSlot::kHeldCdn && state == WindowSlot::kHeldPeers) key = "cdnP2pDup";
  if (!key) return false;
  ClientHooks::statAdd(key, bytes);
  return true;
}

// Must run without lock_: std::mutex is not recursive, so a callback that calls back into the
// buffer would otherwise deadlock.
void PieceBuffer::fire(const Pending& pending) {
  if (pending.held && pieceHeld_) pieceHeld_(pending.position, pending.heldId);
  if (pending.fetch && fetchFromCdn_) fetchFromCdn_(pending.fetchId);
}

int PieceBuffer::storeCdnPiece(const PieceNode* node, uint8_t kind) {
  if (!node) return 0;
  if (kind != WindowSlot::kHeldCdn && kind != WindowSlot::kHeldSecondCdn) return -2;
  Pending pending;
  int rc;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (node->offset >= 1) {
      rc = completeKept(node, kind, pending);
    } else {
      // An offset of 0 means the node starts at the piece's first byte, so the sub-pieces kept for
      // this id are no longer needed and go back to the pools.
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if ((*it)->idEquals(node->id)) {
          releaseLocked(*it);
          kept_.erase(it);
          break;
        }
      }
      long pos = findLocked(node->id);
      if (pos < 0) return -1;
      Entry& e = entries_[size_t(pos)];
      rc = 0;
      if (!countDuplicate(kind, e.slot->state.load(), node->length)) {
        // A failed fill puts the slot back to wanted and asks for a new fetch, yet rc stays 0: the
        // -1 result is left for an id without a record.
        if (e.record->fillFromNode(node) != 0) {
          e.record->setEmpty(node->id);
          e.slot->state.store(WindowSlot::kWanted);
          e.slot->length.store(0);
          pending.fetch = true;
          pending.fetchId = node->id;
        } else {
          // The length is stored before the state, so code that loads a held state first finds the
          // length already in place.
          e.slot->length.store(uint32_t(node->length));
          e.slot->state.store(kind);
          pending.held = true;
          pending.position = size_t(pos);
          pending.heldId = node->id;
        }
      }
    }
  }
  fire(pending);
  return rc;
}

int PieceBuffer::completeKept(const PieceNode* node, uint8_t kind, Pending& pending) {
  long pos = findLocked(node->id);
  if (pos < 0) return -1;
  Entry& e = entries_[size_t(pos)];
  if (countDuplicate(kind, e.slot->state.load(), node->length)) return 0;
  auto it = kept_.begin();
  while (it != kept_.end() && !(*it)->idEquals(node->id)) ++it;
  pending.fetchId = node->id;
  if (it == kept_.end()) {
    pending.fetch = true;
    return 0;
  }
  PacketPiece* piece = *it;
  kept_.erase(it);
  // The rest must start exactly where the kept sub-pieces end and fit the piece they claim;
  // anything else would splice foreign bytes into the stream, so the piece is fetched whole.
  int prefix = piece->cutToContiguous(dataPackets_);
  int declared = piece->pieceLength();
  // With 2316 contiguous bytes kept of a declared 2400, only a node with offset 2316 and length 84
  // fits. The offset is at least 1 here, so a kept piece cut down to nothing never fits. The sum
  // is taken in long long so that it cannot overflow an int.
  bool fits = node->length >= 0 && node->offset == prefix && (node->length == 0 || node->data) &&
              (declared == 0 || (long long)prefix + node->length == declared);
  size_t total = size_t(prefix) + size_t(node->length > 0 ? node->length : 0);
  int appended = fits ? 0 : -1;
  bool first = true;
  // The first append allocates room for all of total and later ones copy in behind it. When the
  // node does not fit, appended is already -1, so the copying is skipped and the piece is
  // refetched.
  for (size_t k = 0; appended == 0 && k < piece->slotCount(); ++k) {
    const uint8_t* data = nullptr;
    int len = 0;
    if (piece->subPieceData(k, &data, &len) != 0) continue;
    appended = e.record->append(data, size_t(len), first, total);
    first = false;
  }
  if (appended == 0) appended = e.record->append(node->data, size_t(node->length > 0 ? node->length : 0), first, total);
  releaseLocked(piece);
  if (appended != 0) {
    e.record->setEmpty(node->id);
    pending.fetch = true;
    return 0;
  }
  e.record->setLength(int32_t(total));
  e.slot->length.store(uint32_t(total));
  e.slot->state.store(kind);
  pending.held = true;
  pending.position = size_t(pos);
  pending.heldId = node->id;
  return 0;
}

int PieceBuffer::storePeerPiece(PacketPiece* piece) {
  if (!piece) return -1;
  Pending pending;
  int rc = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    long pos = findLocked(piece->id());
    if (pos < 0) {
      rc = -1;
    } else {
      Entry& e = entries_[size_t(pos)];
      uint8_t state = e.slot->state.load();
      if (state == WindowSlot::kHeldSecondCdn) {
        ClientHooks::statAdd("p2p3rdDup", piece->length());
      } else if (state == WindowSlot::kHeldCdn) {
        ClientHooks::statAdd("p2pCdnDup", piece->length());
      } else if (!piece->isWhole()) {
        rc = -2;
      } else {
        // isWhole() has made sure that no slot is empty, so length() is the full piece size and
        // the appends fill the buffer exactly.
        size_t total = size_t(piece->length());
        int appended = 0;
        bool first = true;
        for (size_t k = 0; appended == 0 && k < piece->slotCount(); ++k) {
          const uint8_t* data = nullptr;
          int len = 0;
          if (piece->subPieceData(k, &data, &len) != 0) continue;
          appended = e.record->append(data, size_t(len), first, total);
          first = false;
        }
        if (appended != 0) {
          e.record->setEmpty(piece->id());
          rc = -2;
        } else {
          e.record->setLength(int32_t(total));
          e.slot->length.store(uint32_t(total));
          e.slot->state.store(WindowSlot::kHeldPeers);
          pending.held = true;
          pending.position = size_t(pos);
          pending.heldId = piece->id();
        }
      }
    }
    // Each branch above ends here, so the caller must not touch the piece after the call. Its id
    // and bytes are read before this point because the pool may hand it out again.
    releaseLocked(piece);
  }
  fire(pending);
  return rc;
}

// The buffer takes the piece over: it stays in kept_ until a CDN node completes or replaces it,
// the window moves past its id, or the buffer is destroyed.
void PieceBuffer::keepPacketPiece(PacketPiece* piece) {
  if (!piece) return;
  std::lock_guard<std::mutex> g(lock_);
  if (piece->length() == 0) {
    releaseLocked(piece);
    return;
  }
  kept_.push_back(piece);
}

void PieceBuffer::releaseLocked(PacketPiece* piece) {
  // Sub-pieces go back first, while the piece still holds the pointers to them; it then enters its
  // pool with no slots.
  piece->releaseAll(dataPackets_);
  packetPieces_.giveBack(piece);
}

void PieceBuffer::releasePacketPiece(PacketPiece* piece) {
  if (piece) releaseLocked(piece);
}

int PieceBuffer::readById(uint32_t id, std::vector<uint8_t>* out) const {
  std::lock_guard<std::mutex> g(lock_);
  long pos = findLocked(id);
  if (pos < 0) return 0;
  const PieceRecord* r = entries_[size_t(pos)].record;
  // A record not yet held clears out and gives -1; with no record for the id, out keeps its old
  // content.
  if (out) {
    if (r->length() > 0 && r->data()) out->assign(r->data(), r->data() + r->length());
    else out->clear();
  }
  return r->length();
}

int PieceBuffer::readFirstFrom(uint32_t id, uint32_t* foundId, std::vector<uint8_t>* out) const {
  std::lock_guard<std::mutex> g(lock_);
  for (const Entry& e : entries_) {
    const PieceRecord* r = e.record;
    // The signed difference keeps the order across the id wrap: asked for 4294967295, a record
    // with id 2 is 3 ahead and qualifies. Records still waiting for their bytes are skipped.
    if (int32_t(r->id() - id) < 0 || r->length() < 0) continue;
    if (foundId) *foundId = r->id();
    if (out) {
      if (r->length() > 0 && r->data()) out->assign(r->data(), r->data() + r->length());
      else out->clear();
    }
    return r->length();
  }
  return -1;
}

PieceNode* PieceBuffer::copyNodeById(uint32_t id) const {
  std::lock_guard<std::mutex> g(lock_);
  long pos = findLocked(id);
  if (pos < 0) return nullptr;
  const PieceRecord* r = entries_[size_t(pos)].record;
  if (r->length() < 0) return nullptr;
  PieceNode view{};
  view.id = r->id();
  view.length = r->length();
  // The const_cast is only needed to fill the field; PieceNode::copy() reads through the pointer
  // and allocates its own bytes.
  view.data = const_cast<uint8_t*>(r->data());
  return PieceNode::copy(view);
}

int PieceBuffer::copySubPiece(uint32_t id, size_t index, uint8_t* destination, size_t count) const {
  std::lock_guard<std::mutex> g(lock_);
  if (entries_.empty()) return -2;
  int64_t pos = int64_t(int32_t(id - entries_.front().record->id()));
  if (pos < 0 || pos >= int64_t(entries_.size())) return -2;
  const PieceRecord* r = entries_[size_t(pos)].record;
  if (r->length() <= 0 || !r->data()) return -1;
  if (!destination || index >= DataPacket::kMaxSubPieces) return -3;
  size_t start = index * DataPacket::kSubPieceSize;
  // Checking start first keeps the subtraction from wrapping. In a 2400-byte piece, index 2 starts
  // at 2316, so a count up to 84 passes and a full 1158 gives -3.
  if (start > size_t(r->length()) || count > size_t(r->length()) - start) return -3;
  std::memcpy(destination, r->data() + start, count);
  return 0;
}

int PieceBuffer::lengthById(uint32_t id) const {
  std::lock_guard<std::mutex> g(lock_);
  long pos = findLocked(id);
  return pos < 0 ? -1 : entries_[size_t(pos)].record->length();
}

void PieceBuffer::dropOldest() {
  std::lock_guard<std::mutex> g(lock_);
  if (entries_.empty()) return;
  PieceRecord* oldest = entries_.front().record;
  // Read now because reset() sets the record's id to 0, and the sweep of kept_ below still needs
  // it.
  uint32_t droppedId = oldest->id();
  entries_.pop_front();
  if (!window_.empty()) window_.pop_front();
  oldest->reset();
  records_.giveBack(oldest);
  // A kept piece whose slot is gone can never be completed; holding it would drain the pools.
  for (auto it = kept_.begin(); it != kept_.end();) {
    // After id 100 is dropped, kept pieces 99 and 100 are released and 101 stays; the signed
    // difference holds across the id wrap too.
    if (int32_t((*it)->id() - droppedId) <= 0) {
      releaseLocked(*it);
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t PieceBuffer::recordCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return entries_.size();
}

size_t PieceBuffer::keptCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return kept_.size();
}

}  // namespace front
