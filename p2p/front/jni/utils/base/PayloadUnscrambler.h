#pragma once
// Turns scrambled server replies and pieces back into plain data. Layout after the caller's 4-byte
// outer head: k0 k1 p q, p filler bytes, m bytes XORed with k0/k1 alternately, q filler bytes; the
// first 4 unscrambled bytes are a length field and the payload follows them.

#include <cstddef>
#include <cstdint>

namespace front {

// How the filler lengths p and q are read: play information and playlists use signed bytes,
// FLV pieces unsigned ones.
enum class FillerLengths { Signed, Unsigned };

constexpr int kUnscrambleRejected = -1000000;

// Unscrambles `buf` (first byte k0) in place. Returns the payload length m − 4 (negative when the
// region is shorter than its length field) and sets *payloadOffset to 8 + p. Returns
// kUnscrambleRejected without touching the buffer when the filler lengths are negative or do not
// leave room for the region inside `len` bytes.
int unscramble(uint8_t* buf, size_t len, FillerLengths mode, size_t* payloadOffset);

// The callers' common step: skip the 4-byte outer head, unscramble the rest and move the payload to
// the start of `buf`. Returns the plain length (0 for a rejected or empty payload).
size_t unscrambleToFront(uint8_t* buf, size_t len, FillerLengths mode);

// Outer marks: bit 7 of the first byte (play information, playlists); a big-endian signed 32-bit
// head of −2 or less (FLV pieces).
bool hasScrambleBit(const uint8_t* buf, size_t len);
bool isScrambledPieceHead(const uint8_t* buf, size_t len);

}  // namespace front
