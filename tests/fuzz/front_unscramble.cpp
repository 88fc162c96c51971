// fuzz-deps: p2p_front
// The unscrambler on hostile bytes in both filler modes, with and without the outer head.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "p2p/front/jni/utils/base/PayloadUnscrambler.h"
#include "p2p/front/jni/utils/base/UnGzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (auto mode : {front::FillerLengths::Signed, front::FillerLengths::Unsigned}) {
    std::vector<uint8_t> buf(data, data + size);
    size_t offset = 0;
    int n = front::unscramble(buf.data(), buf.size(), mode, &offset);
    if (n != front::kUnscrambleRejected && n > 0 && offset + size_t(n) > buf.size()) __builtin_trap();
    std::vector<uint8_t> outer(data, data + size);
    size_t plain = front::unscrambleToFront(outer.data(), outer.size(), mode);
    if (plain > size) __builtin_trap();
    front::hasScrambleBit(data, size);
    front::isScrambledPieceHead(data, size);
  }
  // The gzip reader sits beside it on the same replies.
  std::vector<uint8_t> out(4096);
  long got = front::unGzip(data, size, out.data(), out.size());
  if (got > long(out.size())) __builtin_trap();
  return 0;
}
