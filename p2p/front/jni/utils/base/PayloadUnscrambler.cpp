/*
 * Undoes the XOR scrambling of server data in place; unscrambleToFront() skips the outer head,
 * calls unscramble() on the rest and shifts the payload down over the head.
 */
#include "p2p/front/jni/utils/base/PayloadUnscrambler.h"

#include <cstring>

namespace front {

int unscramble(uint8_t* buf, size_t len, FillerLengths mode, size_t* payloadOffset) {
  if (len < 4) return kUnscrambleRejected;
  uint8_t k0 = buf[0], k1 = buf[1];
  long p = mode == FillerLengths::Signed ? long(int8_t(buf[2])) : long(buf[2]);
  long q = mode == FillerLengths::Signed ? long(int8_t(buf[3])) : long(buf[3]);
  // A negative filler would move the region outside the buffer.
  if (p < 0 || q < 0 || 4 + p + q > long(len)) return kUnscrambleRejected;
  // With len 20, p 3 and q 1, m is 12: the region starts at 7, and its last 8 bytes, from 11, are
  // the payload.
  long m = long(len) - 4 - p - q;
  uint8_t* region = buf + 4 + p;
  for (long i = 0; i < m; ++i) region[i] ^= (i & 1) ? k1 : k0;
  if (payloadOffset) *payloadOffset = size_t(8 + p);
  return int(m - 4);
}

size_t unscrambleToFront(uint8_t* buf, size_t len, FillerLengths mode) {
  if (len < 4) return 0;
  size_t offset = 0;
  int n = unscramble(buf + 4, len - 4, mode, &offset);
  if (n <= 0) return 0;
  // Source and target may overlap, hence memmove.
  std::memmove(buf, buf + 4 + offset, size_t(n));
  return size_t(n);
}

bool hasScrambleBit(const uint8_t* buf, size_t len) { return len > 0 && (buf[0] & 0x80); }

bool isScrambledPieceHead(const uint8_t* buf, size_t len) {
  if (len < 4) return false;
  int32_t head = int32_t((uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) | (uint32_t(buf[2]) << 8) | buf[3]);
  return head <= -2;
}

}  // namespace front
