// fuzz-deps: p2p_core
// The URL tracker's answer as the engine reads it.
#include <cstddef>
#include <cstdint>

#include "p2p/core/api/UrlHashQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    P2pHashResult out;
    ParseP2pHashReply(reinterpret_cast<const char*>(data), size, out);
    return 0;
}
