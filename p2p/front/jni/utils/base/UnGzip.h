#pragma once
// Reader of one gzip member (RFC 1952) for the HTTP/1.0 client: header fields skipped by hand,
// raw inflate of the rest, trailer not checked. Each call has its own working buffers.

#include <cstddef>
#include <cstdint>

namespace front {

constexpr long kUnGzipTooLarge = -1;

// Inflates into `out` (at most `capacity` bytes). Returns the number of bytes produced (0 for a
// member that does not start with 1F 8B 08 or ends at once), or kUnGzipTooLarge when the output
// would not fit: the caller's buffer is never written past `capacity`.
long unGzip(const uint8_t* data, size_t len, uint8_t* out, size_t capacity);

}  // namespace front
