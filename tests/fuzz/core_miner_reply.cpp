// fuzz-deps: p2p_core
// The miner tracker's reply frame on hostile datagrams.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "p2p/core/peers/MinerTracker.h"

// Reads the input as a reply under one fixed key. An accepted one must hold a whole head, and its
// big-endian bytes 4 and 5 must count all but four bytes: 16 means 20.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t key[4] = {0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu, 0x4B5A6978u};
  std::vector<uint8_t> copy(data, data + size);
  uint32_t sequence = 0;
  uint8_t status = 0;
  if (miner::ReadReply(copy.data(), copy.size(), key, sequence, status)) {
    const size_t declared = size_t(copy[4]) << 8 | copy[5];
    if (declared + 4 != size || size < miner::kReplyHead) __builtin_trap();
  }
  return 0;
}
