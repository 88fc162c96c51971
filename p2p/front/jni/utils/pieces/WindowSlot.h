#pragma once
// One wanted piece of a live source's window. The window is a deque of slots, oldest first, with
// consecutive ids; the owner holds its window lock around changes to the deque itself. State and
// length are written by the piece buffer and read by the owner's threads, hence atomics.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace front {

struct WindowSlot {
  static constexpr uint8_t kWanted = 1;
  static constexpr uint8_t kHeldCdn = 2;
  static constexpr uint8_t kHeldSecondCdn = 3;  // TS segments
  static constexpr uint8_t kHeldPeers = 4;

  explicit WindowSlot(uint32_t pieceId) : id(pieceId) {}

  const uint32_t id;
  std::atomic<uint8_t> state{kWanted};
  std::atomic<uint32_t> length{0};  // the held piece's bytes, 0 while wanted
};

using PieceWindow = std::deque<std::unique_ptr<WindowSlot>>;

}  // namespace front
