// fuzz-deps: p2p_core
// The plain peer-wire framing over arbitrary bytes and chunkings, and the protocol recogniser
// over the same bytes.
#include "p2p/core/peers/BtDispatch.h"
#include "p2p/core/peers/ProtocolSniffer.h"
#include "tests/fuzz/FramingFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedFraming<CBtDispatch>(data, size);
    if (size > 2) {
        for (int32_t transport : {TRANSPORT_TCP, TRANSPORT_UDP, TRANSPORT_TUDP}) {
            int p = SniffProtocol(data + 2, uint32_t(size - 2), transport);
            int q = ResniffProtocol(data + 2, uint32_t(size - 2), transport);
            if (p < 0 || p > 10 || q < 0 || q > 10) abort();
        }
    }
    return 0;
}
