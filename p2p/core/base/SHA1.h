#pragma once
// SHA-1 (the digest library's, whole blocks at a time) with the reference implementation's result codes: every HASH of the engine (channel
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

    // Room for the digest library's context, kept inline so a CSHA1 costs no allocation.
    struct Context {
        alignas(8) unsigned char bytes[128];
    };

private:
    Context m_context;
    uint64_t m_length = 0;  // bytes so far
    uint8_t m_digest[20];
    bool m_computed = false;
    int m_corrupted = 0;
};
