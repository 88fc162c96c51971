// fuzz-deps: p2p_core
// The scrambled framings (100- and 1024-byte head windows) over arbitrary bytes and chunkings;
// and any message framed by a sender comes back whole, whatever the chunking.
#include <cstring>
#include <vector>

#include "p2p/core/peers/ScrambledFrame.h"
#include "p2p/core/peers/TammDispatch.h"
#include "p2p/core/peers/TammPlusDispatch.h"
#include "tests/fuzz/FramingFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool plus = data[0] & 0x80;
    if (plus)
        FeedFraming<CTammPlusDispatch>(data, size);
    else
        FeedFraming<CTammDispatch>(data, size);

    // Round trip: the input after byte 2 as the body of a message with id 4, after the handshake.
    const ScrambleScheme& scheme = plus ? ScrambleScheme1024() : ScrambleScheme100();
    std::vector<uint8_t> msg = FuzzMessage(4, data + 3, size - 3);
    uint8_t pad = AlignScrambledPad(uint8_t(data[1] % 16), uint32_t(msg.size()), scheme);
    uint8_t padBytes[16];
    std::memset(padBytes, data[2], sizeof padBytes);
    std::vector<uint8_t> frame =
        BuildScrambledFrame(msg.data(), uint32_t(msg.size()), uint32_t(data[1]) * 2654435761u, data[2] | 1u, pad,
                            padBytes, scheme);
    std::vector<uint8_t> input = FuzzFrameInput(frame, uint8_t(data[2] % 7 + 1), 1);
    size_t got = plus ? FeedFraming<CTammPlusDispatch>(input.data(), input.size())
                      : FeedFraming<CTammDispatch>(input.data(), input.size());
    if (msg.size() <= kMaxFramedMessage && got != 1) abort();
    return 0;
}
