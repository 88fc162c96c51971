#pragma once
// The scrambled frame of the scrambled and live framings, and of the protocol sniffer:
//   K1 (4, little-endian) | K2 (4) | pad length p (1) | p pad bytes | K1 | K2 | the framed message
// Only the head is scrambled, in two layers over a window of W bytes: the inner layer over bytes
// 8.. with K2, then the outer layer over bytes 4.. with K1. The scramblers chain words forward,
// so a head is read from whole words only: every plain byte it gives is final, however much of
// the frame has arrived.
#include <cstdint>
#include <vector>

typedef void (*ScrambleFunc)(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key);

struct ScrambleScheme {
    uint32_t window;     // W: 100 or 1024
    ScrambleFunc encode;
    ScrambleFunc decode;
    uint32_t alignLimit; // frames shorter than this are sent with a length divisible by 4
};

// The two schemes: W 100 with EncodeBuffer/DecodeBuffer, W 1024 with the Ex pair.
const ScrambleScheme& ScrambleScheme100();
const ScrambleScheme& ScrambleScheme1024();

constexpr uint32_t kScrambledHeadFixed = 17;  // frame bytes before the message, besides the pad
constexpr uint32_t kScrambledMinFrame = 21;   // a head and a message's length field

struct ScrambledHead {
    enum State { kInvalid, kNeedMore, kValid };
    State state = kInvalid;
    uint32_t k1 = 0;
    uint32_t k2 = 0;
    uint8_t pad = 0;
    // Plain bytes of frame offsets [8, 8 + known) are in the caller's `plain` buffer.
    uint32_t known = 0;
};

// Reads the head of the frame at `frame` from the n bytes buffered. `plain` holds W bytes and
// `scratch` W + 4. The head is valid when both key copies match and `after` plain bytes past
// them are known too (4 gives the message's length field). kNeedMore: those bytes have not
// arrived yet; kInvalid: the bytes are not such a frame (keys differ, or the pad puts the
// needed bytes outside the window).
ScrambledHead DecodeScrambledHead(const uint8_t* frame, uint32_t n, const ScrambleScheme& scheme, uint8_t* plain,
                                  uint8_t* scratch, uint32_t after);
// Unscrambles the head of a whole frame of `total` bytes in place, with the counts its sender
// used, so the message lies plain at 17 + pad. `plain` and `scratch` as above.
void WriteBackScrambledHead(uint8_t* frame, uint32_t total, const ScrambleScheme& scheme, uint8_t* plain,
                            uint8_t* scratch);

// The pad a sender uses for a message of `length` bytes: frames below the scheme's alignment
// limit are made divisible by 4 (never by a pad above 15 when p is at most 15).
uint8_t AlignScrambledPad(uint8_t pad, uint32_t length, const ScrambleScheme& scheme);
// The frame for a message with the given keys, pad length and pad bytes (at least `pad` of them).
std::vector<uint8_t> BuildScrambledFrame(const uint8_t* msg, uint32_t length, uint32_t k1, uint32_t k2, uint8_t pad,
                                         const uint8_t* padBytes, const ScrambleScheme& scheme);
// As above with K1, the pad length and the pad bytes from the engine's random source.
std::vector<uint8_t> BuildRandomScrambledFrame(const uint8_t* msg, uint32_t length, uint32_t k2,
                                               const ScrambleScheme& scheme);
// A random 32-bit key.
uint32_t RandomFrameKey();
