// fuzz-deps: p2p_core
// The HTTP-tunnelled framing over arbitrary bytes and chunkings.
#include "p2p/core/peers/TammHttpDispatch.h"
#include "tests/fuzz/FramingFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedFraming<CTammHttpDispatch>(data, size);
    return 0;
}
