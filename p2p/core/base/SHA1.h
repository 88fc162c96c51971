#pragma once
// SHA-1 with the reference implementation's result codes: every HASH of the engine (channel
// identities, task identities, piece hashes) is made with it.
#include <cstddef>
#include <cstdint>

enum SHA1Error {
    shaSuccess = 0,
    shaNull = 1,        // null argument, or the message passed 2^64 - 1 bits
    shaStateError = 3,  // input after the digest was produced
};

class CSHA1 {
public:
    CSHA1() { Reset(); }
    int Reset();
    // The context sticks in an error code once it has one.
    int Update(const uint8_t* bytes, unsigned int length);
    // Writes the 20-byte digest; repeated calls give the same digest.
    int Final(uint8_t digest[20]);

    // One-shot digest of a buffer.
    static void HashBuffer(const void* bytes, size_t length, uint8_t digest[20]);

private:
    void ProcessBlock();
    void PadMessage();

    uint32_t m_hash[5];
    uint32_t m_lengthLow;
    uint32_t m_lengthHigh;
    int32_t m_blockIndex;
    uint8_t m_block[64];
    int32_t m_computed;
    int32_t m_corrupted;
};
