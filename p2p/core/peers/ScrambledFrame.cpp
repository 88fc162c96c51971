/*
 * Builds scrambled frames and reads their heads back. A sender lays the frame out plain and
 * scrambles the inner layer, then the outer one; a receiver peels them off in the opposite order.
 * Reading takes two passes: a decode into the caller's buffers that leaves the frame untouched and
 * can be repeated as bytes arrive, then a write-back once the whole frame is there.
 */
#include "p2p/core/peers/ScrambledFrame.h"

#include <algorithm>
#include <cstring>

#include "p2p/core/net/Scrambler.h"
#include "p2p/core/net/StunRandom.h"

namespace {
uint32_t loadLe(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void storeLe(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
uint32_t words(uint32_t n) { return n & ~3u; }
}  // namespace

// The limit 108 is the window plus the 8 key bytes: a shorter frame ends inside the inner window.
const ScrambleScheme& ScrambleScheme100() {
    static const ScrambleScheme scheme{100, &EncodeBuffer, &DecodeBuffer, 108};
    return scheme;
}

const ScrambleScheme& ScrambleScheme1024() {
    static const ScrambleScheme scheme{1024, &EncodeBufferEx, &DecodeBufferEx, 1032};
    return scheme;
}

ScrambledHead DecodeScrambledHead(const uint8_t* frame, uint32_t n, const ScrambleScheme& scheme, uint8_t* plain,
                                  uint8_t* scratch, uint32_t after) {
    ScrambledHead head;
    const uint32_t w = scheme.window;
    // Twelve bytes are K1, the word holding K2 and one inner word, whose first byte is the pad
    // length.
    if (n < 12) {
        head.state = ScrambledHead::kNeedMore;
        return head;
    }
    head.k1 = loadLe(frame);
    // Outer layer: whole words of bytes 4.. within the window; the bytes just past the window
    // carry the inner layer only, so they join the outer result as they are.
    uint32_t outer = std::min(w, words(n - 4));
    scheme.decode(frame + 4, scratch, int32_t(outer), head.k1);
    uint32_t have = outer;
    if (outer == w && n > w + 4) {
        uint32_t extra = std::min<uint32_t>(4, n - w - 4);
        std::memcpy(scratch + w, frame + w + 4, extra);
        have += extra;
    }
    head.k2 = loadLe(scratch);
    // With W 100 and 30 bytes buffered, outer is 24 and inner 20; from 108 bytes on both are 100.
    uint32_t inner = std::min(w, words(have - 4));
    scheme.decode(scratch + 4, plain, int32_t(inner), head.k2);
    head.known = inner;
    head.pad = plain[0];
    const uint32_t needed = 9u + head.pad + after;  // plain bytes from frame offset 8
    // For W 100 and after 4 the largest pad is 87, since 9 + 87 + 4 fills the window.
    if (9u + head.pad > w || needed > w) return head;  // can never lie in the window
    if (9u + head.pad > inner) {
        head.state = ScrambledHead::kNeedMore;
        return head;
    }
    // The keys are compared before the check for later bytes, so a wrong frame is refused without
    // waiting.
    if (loadLe(plain + 1 + head.pad) != head.k1 || loadLe(plain + 5 + head.pad) != head.k2) return head;
    head.state = needed > inner ? ScrambledHead::kNeedMore : ScrambledHead::kValid;
    return head;
}

void WriteBackScrambledHead(uint8_t* frame, uint32_t total, const ScrambleScheme& scheme, uint8_t* plain,
                            uint8_t* scratch) {
    if (total <= 8) return;
    const uint32_t w = scheme.window;
    // Exact byte counts here, not whole words: a frame of 30 bytes gives 26 and 22, as in
    // BuildScrambledFrame, so its last odd bytes are unscrambled too.
    const uint32_t outer = std::min(w, total - 4), inner = std::min(w, total - 8);
    scheme.decode(frame + 4, scratch, int32_t(outer), loadLe(frame));
    if (total > w + 4) std::memcpy(scratch + w, frame + w + 4, std::min<uint32_t>(4, total - w - 4));
    scheme.decode(scratch + 4, plain, int32_t(inner), loadLe(scratch));
    std::memcpy(frame + 4, scratch, 4);
    std::memcpy(frame + 8, plain, inner);
}

uint8_t AlignScrambledPad(uint8_t pad, uint32_t length, const ScrambleScheme& scheme) {
    uint64_t total = uint64_t(kScrambledHeadFixed) + pad + length;
    if (total >= scheme.alignLimit) return pad;
    // Pad 5 and length 20 make 42, so the pad drops by 2 to 3 and the frame is 40; pad 1 makes 38
    // and grows to 3 instead, as it cannot drop by 2.
    uint8_t d = uint8_t(total % 4);
    if (d == 0) return pad;
    return pad > d ? uint8_t(pad - d) : uint8_t(pad + 4 - d);
}

std::vector<uint8_t> BuildScrambledFrame(const uint8_t* msg, uint32_t length, uint32_t k1, uint32_t k2, uint8_t pad,
                                         const uint8_t* padBytes, const ScrambleScheme& scheme) {
    const uint32_t total = kScrambledHeadFixed + pad + length;
    std::vector<uint8_t> frame(total);
    storeLe(frame.data(), k1);
    storeLe(frame.data() + 4, k2);
    frame[8] = pad;
    if (pad) std::memcpy(frame.data() + 9, padBytes, pad);
    storeLe(frame.data() + 9 + pad, k1);
    storeLe(frame.data() + 13 + pad, k2);
    if (length) std::memcpy(frame.data() + kScrambledHeadFixed + pad, msg, length);
    const uint32_t w = scheme.window;
    // Inner layer first: the outer one starts 4 bytes earlier and covers K2 and the inner layer's
    // result. Both run in place.
    scheme.encode(frame.data() + 8, frame.data() + 8, int32_t(std::min(w, total - 8)), k2);
    scheme.encode(frame.data() + 4, frame.data() + 4, int32_t(std::min(w, total - 4)), k1);
    return frame;
}

uint32_t RandomFrameKey() { return uint32_t(StunRandomValue()); }

std::vector<uint8_t> BuildRandomScrambledFrame(const uint8_t* msg, uint32_t length, uint32_t k2,
                                               const ScrambleScheme& scheme) {
    uint32_t k1 = RandomFrameKey();
    uint8_t pad = AlignScrambledPad(uint8_t(StunRandomValue() % 16), length, scheme);
    uint8_t padBytes[16] = {};
    uint32_t i = 0;
    for (; i + 4 <= pad; i += 4) storeLe(padBytes + i, uint32_t(StunRandomValue()));
    for (; i < pad; ++i) padBytes[i] = uint8_t(StunRandomValue() % 256);
    return BuildScrambledFrame(msg, length, k1, k2, pad, padBytes, scheme);
}
