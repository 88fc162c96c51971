#include "p2p/front/jni/utils/sources/LivePieceWindow.h"

#include <cstring>

#include "p2p/front/jni/utils/base/P2PLog.h"

namespace front {

LivePieceWindow::LivePieceWindow(std::string owner, PieceBuffer::FetchFromCdn fetchFromCdn)
    : owner_(std::move(owner)),
      packetPieces_(200, true, 400),
      dataPackets_(2000, true, 8000),
      pieceRecords_(200, true, 400) {
  pieces_ = std::make_unique<PieceBuffer>(
      packetPieces_, dataPackets_, window_,
      [this](size_t position, uint32_t) {
        std::lock_guard<std::mutex> g(lock_);
        if (position < kSlots) haveMap_[position] = 1;
      },
      std::move(fetchFromCdn), pieceRecords_);
}

void LivePieceWindow::begin(uint32_t start, int count) {
  std::lock_guard<std::mutex> g(lock_);
  for (int i = 0; i < count; ++i) pieces_->addRecord(start + uint32_t(i));
  nextId_.store(start + uint32_t(count));
}

void LivePieceWindow::extendTo(uint32_t end, const std::function<void(uint32_t)>& fetch,
                               const std::atomic<int>& stop) {
  if (size() == 0) return;
  std::lock_guard<std::mutex> extension(extendLock_);
  int32_t count = int32_t(end - nextId_.load());
  for (int32_t i = 0; i < count && stop.load() == 0; ++i) {
    uint32_t id = nextId_.load();
    {
      std::lock_guard<std::mutex> g(lock_);
      if (window_.size() >= kSlots) slideLocked();
      if (pieces_->addRecord(id) != 0) {
        P2PLOG("%s: no record for piece %u", owner_.c_str(), id);
        break;
      }
    }
    fetch(id);
    nextId_.store(id + 1);
  }
}

void LivePieceWindow::slideLocked() {
  std::memmove(haveMap_, haveMap_ + 1, kSlots - 1);
  haveMap_[kSlots - 1] = 0;
  pieces_->dropOldest();
}

size_t LivePieceWindow::size() const {
  std::lock_guard<std::mutex> g(lock_);
  return window_.size();
}

uint32_t LivePieceWindow::oldestId() const {
  std::lock_guard<std::mutex> g(lock_);
  return window_.empty() ? 0 : window_.front()->id;
}

std::vector<uint8_t> LivePieceWindow::haveMap() const {
  std::lock_guard<std::mutex> g(lock_);
  return std::vector<uint8_t>(haveMap_, haveMap_ + kSlots);
}

bool LivePieceWindow::containsLocked(uint32_t id) const {
  return !window_.empty() && int32_t(id - window_.front()->id) >= 0 &&
         int32_t(id - window_.front()->id) < int32_t(window_.size());
}

bool LivePieceWindow::contains(uint32_t id) const {
  std::lock_guard<std::mutex> g(lock_);
  return containsLocked(id);
}

uint8_t LivePieceWindow::slotState(uint32_t id) const {
  std::lock_guard<std::mutex> g(lock_);
  return containsLocked(id) ? window_[id - window_.front()->id]->state.load() : 0;
}

}  // namespace front
