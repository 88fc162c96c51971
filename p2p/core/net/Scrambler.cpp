/*
 * Scrambles buffers reversibly under a 32-bit key, in place or into a second buffer, without
 * changing their length. Whole words are rotated and XORed with a chain value that starts as the
 * key, and the scrambled word picks the next rotation; the last 0 to 3 bytes get a bytewise
 * version. The Ex pair uses its own table and also mixes the two halves of a word. No state
 * outlives a call and nothing is verified, so a wrong key yields wrong bytes without an error.
 */
#include "p2p/core/net/Scrambler.h"

#include <cstring>

namespace {

// Rotation counts, 1..31 each. Peers must share them to read each other's scrambled traffic.
constexpr int8_t kTable[32] = {7,  19, 3,  26, 11, 30, 5,  14, 22, 9,  28, 1,  17, 24, 13, 6,
                               31, 10, 20, 2,  27, 15, 8,  25, 12, 29, 4,  18, 23, 16, 21, 3};
constexpr int8_t kTableEx[32] = {13, 5,  27, 9,  21, 2,  30, 17, 11, 24, 6,  19, 29, 1,  15, 26,
                                 8,  23, 4,  31, 12, 18, 3,  28, 10, 22, 7,  25, 14, 20, 16, 9};

// Little-endian at any alignment and on any host: bytes 01 02 03 04 load as 0x04030201, so the
// byte that picks the next rotation is p[3].
uint32_t load(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void store(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

// r must be 1..31, as the tables guarantee; 0 would shift a 32-bit value by 32, which is
// undefined.
uint32_t rotr(uint32_t w, int r) { return (w >> r) | (w << (32 - r)); }
uint32_t rotl(uint32_t w, int r) { return (w << r) | (w >> (32 - r)); }
uint8_t rotr8(uint8_t b, unsigned s) { return static_cast<uint8_t>(s ? (b >> s) | (b << (8 - s)) : b); }
uint8_t rotl8(uint8_t b, unsigned s) { return static_cast<uint8_t>(s ? (b << s) | (b >> (8 - s)) : b); }
uint8_t keyByte(uint32_t key, int i) { return static_cast<uint8_t>(key >> (8 * i)); }

void copyIn(const uint8_t* source, uint8_t* destination, int32_t length) {
    // memmove, because the two buffers may overlap.
    if (source != destination) std::memmove(destination, source, static_cast<size_t>(length));
}

// With t = 12 and a low key byte of 01, tail byte 0x13 rotates by 4 to 0x31 and is stored as 0x30;
// the next rotation is 0x30 % 8 = 0.
void encodeTail(uint8_t* tail, int count, unsigned t, uint32_t key) {
    unsigned s = t % 8;
    for (int i = 0; i < count; ++i) {
        uint8_t b = static_cast<uint8_t>(rotr8(tail[i], s) ^ keyByte(key, i));
        tail[i] = b;
        s = b % 8;
    }
}

void decodeTail(uint8_t* tail, int count, unsigned t, uint32_t key) {
    unsigned s = t % 8;
    for (int i = 0; i < count; ++i) {
        // Saved before the overwrite, since the scrambled byte sets the next rotation.
        uint8_t c = tail[i];
        tail[i] = rotl8(static_cast<uint8_t>(c ^ keyByte(key, i)), s);
        s = c % 8;
    }
}

}  // namespace

void EncodeBuffer(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key) {
    if (!source || !destination || length <= 0) return;
    copyIn(source, destination, length);
    const int words = length / 4;
    unsigned t = 0;
    uint32_t chain = key;
    for (int i = 0; i < words; ++i) {
        uint8_t* p = destination + 4 * i;
        // With key 0x21000000, a first word 0x00000080 rotates by 7 to 1 and becomes 0x21000001.
        // Its top byte is 33, so t = 1 and the next word rotates by 19.
        uint32_t w = rotr(load(p), kTable[t]) ^ chain;
        store(p, w);
        chain = w;
        t = (w >> 24) % 32;
    }
    encodeTail(destination + 4 * words, length % 4, t, key);
}

void DecodeBuffer(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key) {
    if (!source || !destination || length <= 0) return;
    copyIn(source, destination, length);
    const int words = length / 4;
    unsigned t = 0;
    uint32_t chain = key;
    for (int i = 0; i < words; ++i) {
        uint8_t* p = destination + 4 * i;
        uint32_t c = load(p);
        // Kept apart from t, which this word's own rotation still needs.
        unsigned next = (c >> 24) % 32;
        store(p, rotl(c ^ chain, kTable[t]));
        chain = c;
        t = next;
    }
    decodeTail(destination + 4 * words, length % 4, t, key);
}

void EncodeBufferEx(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key) {
    if (!source || !destination || length <= 0) return;
    copyIn(source, destination, length);
    const int words = length / 4;
    unsigned t = 0;
    uint32_t chain = key;
    for (int i = 0; i < words; ++i) {
        uint8_t* p = destination + 4 * i;
        uint32_t x = rotr(load(p), kTableEx[t]) ^ chain;
        unsigned n = chain & 15;
        uint32_t lo = x & 0xFFFF, hi = x >> 16;
        // With n = 4, lo 0x1000 and hi 0x0230 become 0x1023 and 0x0231. The second step uses the
        // new lo, so the order matters to the decoder.
        lo = (lo + (hi >> n)) & 0xFFFF;
        hi = (hi + (lo >> (16 - n))) & 0xFFFF;
        uint32_t stored = lo | hi << 16;
        store(p, stored);
        // The chain takes the word before mixing, while t comes from the stored one.
        chain = x;
        t = (stored >> 24) % 32;
    }
    encodeTail(destination + 4 * words, length % 4, t, key);
}

void DecodeBufferEx(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key) {
    if (!source || !destination || length <= 0) return;
    copyIn(source, destination, length);
    const int words = length / 4;
    unsigned t = 0;
    uint32_t chain = key;
    for (int i = 0; i < words; ++i) {
        uint8_t* p = destination + 4 * i;
        uint32_t c = load(p);
        unsigned next = (c >> 24) % 32;
        unsigned n = chain & 15;
        uint32_t lo = c & 0xFFFF, hi = c >> 16;
        // Undoes the mixing in reverse: hi first, while lo still has its mixed value.
        hi = (hi - (lo >> (16 - n))) & 0xFFFF;
        lo = (lo - (hi >> n)) & 0xFFFF;
        uint32_t x = lo | hi << 16;
        store(p, rotl(x ^ chain, kTableEx[t]));
        chain = x;
        t = next;
    }
    // Same tail as the plain pair, so inputs under 4 bytes scramble identically in both.
    decodeTail(destination + 4 * words, length % 4, t, key);
}
