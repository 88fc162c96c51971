/*
 * Steps over the gzip header by hand, then inflates the rest through a 64-KB chunk that is copied
 * to the caller's buffer piece by piece. skipHeader() gives the start of the deflate data; 0 can
 * stand for refusal because an accepted header takes at least 10 bytes. Damaged or cut-off data
 * yields the bytes produced up to that point.
 */
#include "p2p/front/jni/utils/base/UnGzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace front {
namespace {
constexpr size_t kInputStep = 1 << 20;
constexpr size_t kOutputChunk = 64 * 1024;

// Offset of the deflate data after the header, or 0 when the header is not acceptable.
size_t skipHeader(const uint8_t* d, size_t len) {
  if (len < 10 || d[0] != 0x1f || d[1] != 0x8b || d[2] != 8) return 0;
  uint8_t flags = d[3];
  size_t pos = 10;
  if (flags & 0x04) {
    if (pos + 2 > len) return 0;
    size_t xlen = size_t(d[pos]) | (size_t(d[pos + 1]) << 8);
    pos += 2 + xlen;
    if (pos > len) return 0;
  }
  // The file name comes before the comment, and each ends with a NUL.
  for (uint8_t flag : {uint8_t(0x08), uint8_t(0x10)}) {
    if (!(flags & flag)) continue;
    const void* nul = std::memchr(d + pos, 0, len - pos);
    if (!nul) return 0;
    pos = size_t(static_cast<const uint8_t*>(nul) - d) + 1;
  }
  if (flags & 0x02) pos += 2;
  return pos <= len ? pos : 0;
}
}  // namespace

long unGzip(const uint8_t* data, size_t len, uint8_t* out, size_t capacity) {
  size_t pos = skipHeader(data, len);
  if (pos == 0) return 0;

  z_stream zs{};
  // Negative window bits make zlib expect raw deflate data, without a header or trailer.
  if (inflateInit2(&zs, -15) != Z_OK) return 0;
  std::vector<uint8_t> chunk(kOutputChunk);
  size_t produced = 0;
  bool tooLarge = false;
  bool done = false;
  while (!done && pos < len) {
    size_t step = std::min(kInputStep, len - pos);
    zs.next_in = const_cast<Bytef*>(data + pos);
    zs.avail_in = uInt(step);
    int rc = Z_OK;
    do {
      zs.next_out = chunk.data();
      zs.avail_out = uInt(chunk.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      size_t have = chunk.size() - zs.avail_out;
      if (have > capacity - produced) {
        tooLarge = done = true;
        break;
      }
      if (have) std::memcpy(out + produced, chunk.data(), have);
      produced += have;
      if (rc != Z_OK) break;  // end of stream, data error, or no progress possible
    } while (zs.avail_out == 0 || zs.avail_in > 0);
    // Z_BUF_ERROR with no input left only asks for the next step; any other result than Z_OK ends
    // the loop.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) done = true;
    pos += step - zs.avail_in;
  }
  inflateEnd(&zs);
  return tooLarge ? kUnGzipTooLarge : long(produced);
}

}  // namespace front
