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
    std::vector<uint8_t> msg(5 + (size - 3));
    uint32_t body = uint32_t(msg.size() - 4);
    msg[0] = uint8_t(body >> 24);
    msg[1] = uint8_t(body >> 16);
    msg[2] = uint8_t(body >> 8);
    msg[3] = uint8_t(body);
    msg[4] = 4;
    std::memcpy(msg.data() + 5, data + 3, size - 3);
    uint8_t pad = AlignScrambledPad(uint8_t(data[1] % 16), uint32_t(msg.size()), scheme);
    uint8_t padBytes[16];
    std::memset(padBytes, data[2], sizeof padBytes);
    std::vector<uint8_t> frame =
        BuildScrambledFrame(msg.data(), uint32_t(msg.size()), uint32_t(data[1]) * 2654435761u, data[2] | 1u, pad,
                            padBytes, scheme);
    std::vector<uint8_t> input(2 + frame.size());
    input[0] = uint8_t(data[2] % 7 + 1);
    input[1] = 1;
    std::memcpy(input.data() + 2, frame.data(), frame.size());
    size_t got = plus ? FeedFraming<CTammPlusDispatch>(input.data(), input.size())
                      : FeedFraming<CTammDispatch>(input.data(), input.size());
    if (msg.size() <= kMaxFramedMessage && got != 1) abort();
    return 0;
}
