// fuzz-deps: p2p_front
// The FLV CDN downloader's view of what a CDN sends: a head reply (counts and ids from the
// server) and a piece checked as plain, empty, end marker or scrambled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "p2p/front/jni/utils/sources/FlvCdnDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using front::FlvCdnDownloader;
  // An exact-size copy, so reading one byte past the reply is caught.
  std::vector<uint8_t> bytes(data, data + size);
  FlvCdnDownloader::Head head;
  if (FlvCdnDownloader::parseHead(bytes.data(), bytes.size(), head)) {
    uint32_t count = (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8) | bytes[7];
    if (count < 1 || 21 + 4 * uint64_t(count) > bytes.size()) std::abort();
  }
  if (size <= INT32_MAX) {
    int32_t length = int32_t(size);
    int rc = FlvCdnDownloader::checkPiece(bytes.data(), &length);
    if (rc < 0 || rc > 4 || length < 0 || size_t(length) > size) std::abort();
  }
  std::string url(reinterpret_cast<const char*>(data), size);
  (void)FlvCdnDownloader::cdnName(url);
  return 0;
}
