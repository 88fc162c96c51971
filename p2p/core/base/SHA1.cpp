#include "p2p/core/base/SHA1.h"

#include <cstring>

namespace {
uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
}  // namespace

int CSHA1::Reset() {
    m_lengthLow = 0;
    m_lengthHigh = 0;
    m_blockIndex = 0;
    m_hash[0] = 0x67452301u;
    m_hash[1] = 0xEFCDAB89u;
    m_hash[2] = 0x98BADCFEu;
    m_hash[3] = 0x10325476u;
    m_hash[4] = 0xC3D2E1F0u;
    std::memset(m_block, 0, sizeof m_block);
    m_computed = 0;
    m_corrupted = 0;
    return shaSuccess;
}

int CSHA1::Update(const uint8_t* bytes, unsigned int length) {
    if (length == 0) return shaSuccess;
    if (!bytes) return shaNull;
    if (m_computed) {
        m_corrupted = shaStateError;
        return shaStateError;
    }
    if (m_corrupted) return m_corrupted;
    while (length-- && !m_corrupted) {
        m_block[m_blockIndex++] = *bytes++;
        m_lengthLow += 8;
        if (m_lengthLow == 0) {
            m_lengthHigh++;
            if (m_lengthHigh == 0) m_corrupted = shaNull;  // the message is too long
        }
        if (m_blockIndex == 64) ProcessBlock();
    }
    return shaSuccess;
}

int CSHA1::Final(uint8_t digest[20]) {
    if (!digest) return shaNull;
    if (m_corrupted) return m_corrupted;
    if (!m_computed) {
        PadMessage();
        std::memset(m_block, 0, sizeof m_block);
        m_lengthLow = 0;
        m_lengthHigh = 0;
        m_computed = 1;
    }
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(m_hash[i >> 2] >> (8 * (3 - (i & 3))));
    return shaSuccess;
}

void CSHA1::HashBuffer(const void* bytes, size_t length, uint8_t digest[20]) {
    CSHA1 sha;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        unsigned int step = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
        sha.Update(p, step);
        p += step;
        length -= step;
    }
    sha.Final(digest);
}

void CSHA1::ProcessBlock() {
    static const uint32_t K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        w[t] = static_cast<uint32_t>(m_block[t * 4]) << 24 | static_cast<uint32_t>(m_block[t * 4 + 1]) << 16 |
               static_cast<uint32_t>(m_block[t * 4 + 2]) << 8 | static_cast<uint32_t>(m_block[t * 4 + 3]);
    }
    for (int t = 16; t < 80; ++t) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = m_hash[0], b = m_hash[1], c = m_hash[2], d = m_hash[3], e = m_hash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20) f = (b & c) | (~b & d);
        else if (t < 40) f = b ^ c ^ d;
        else if (t < 60) f = (b & c) | (b & d) | (c & d);
        else f = b ^ c ^ d;
        uint32_t temp = rol(a, 5) + f + e + w[t] + K[t / 20];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = temp;
    }
    m_hash[0] += a;
    m_hash[1] += b;
    m_hash[2] += c;
    m_hash[3] += d;
    m_hash[4] += e;
    m_blockIndex = 0;
}

void CSHA1::PadMessage() {
    // Room for the 0x80 and the 8-byte length in this block, or an extra block.
    if (m_blockIndex > 55) {
        m_block[m_blockIndex++] = 0x80;
        while (m_blockIndex < 64) m_block[m_blockIndex++] = 0;
        ProcessBlock();
        while (m_blockIndex < 56) m_block[m_blockIndex++] = 0;
    } else {
        m_block[m_blockIndex++] = 0x80;
        while (m_blockIndex < 56) m_block[m_blockIndex++] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        m_block[56 + i] = static_cast<uint8_t>(m_lengthHigh >> (8 * (3 - i)));
        m_block[60 + i] = static_cast<uint8_t>(m_lengthLow >> (8 * (3 - i)));
    }
    ProcessBlock();
}
