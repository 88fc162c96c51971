// fuzz-deps: p2p_core
// The live framing over arbitrary bytes and chunkings, with and without CRC checks; and a live
// message framed by a sender comes back whole with its CRC.
#include <cstring>
#include <vector>

#include "p2p/core/peers/ScrambledFrame.h"
#include "p2p/core/peers/TliveDispatch.h"
#include "tests/fuzz/FramingFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    FeedFraming<CTliveDispatch>(data, size);

    std::vector<uint8_t> msg = FuzzMessage(202, data + 3, size - 3);
    const ScrambleScheme& scheme = ScrambleScheme100();
    uint8_t pad = AlignScrambledPad(uint8_t(data[1] % 16), uint32_t(msg.size()), scheme);
    uint8_t padBytes[16];
    std::memset(padBytes, data[2], sizeof padBytes);
    std::vector<uint8_t> frame = BuildScrambledFrame(msg.data(), uint32_t(msg.size()), uint32_t(data[2]) * 40503u,
                                                     CTliveDispatch::MessageCrc(msg.data(), uint32_t(msg.size())),
                                                     pad, padBytes, scheme);
    std::vector<uint8_t> input = FuzzFrameInput(frame, uint8_t(data[1] % 5 + 1), 1 | 4);  // CRC checks on
    if (FeedFraming<CTliveDispatch>(input.data(), input.size()) != 1) abort();
    return 0;
}
