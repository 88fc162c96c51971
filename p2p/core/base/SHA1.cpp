#include "p2p/core/base/SHA1.h"

// The low-level SHA-1 calls are deprecated in OpenSSL 3 but are the ones that run without an
// allocation per context; they still use the CPU's SHA instructions.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

static_assert(sizeof(SHA_CTX) <= sizeof(CSHA1::Context), "CSHA1 context is too small for SHA_CTX");

namespace {
SHA_CTX* ctx(CSHA1::Context& c) { return reinterpret_cast<SHA_CTX*>(c.bytes); }
// 2^64 bits, as the reference implementation counts them.
constexpr uint64_t kMaxBytes = uint64_t(1) << 61;
}  // namespace

int CSHA1::Reset() {
    SHA1_Init(ctx(m_context));
    m_length = 0;
    m_computed = false;
    m_corrupted = 0;
    std::memset(m_digest, 0, sizeof m_digest);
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
    if (length > kMaxBytes - m_length) {
        m_corrupted = shaNull;  // the message is too long
        return shaSuccess;
    }
    m_length += length;
    SHA1_Update(ctx(m_context), bytes, length);
    return shaSuccess;
}

int CSHA1::Final(uint8_t digest[20]) {
    if (!digest) return shaNull;
    if (m_corrupted) return m_corrupted;
    if (!m_computed) {
        SHA1_Final(m_digest, ctx(m_context));
        m_computed = true;
    }
    std::memcpy(digest, m_digest, 20);
    return shaSuccess;
}

void CSHA1::HashBuffer(const void* bytes, size_t length, uint8_t digest[20]) {
    // Not SHA1(): in OpenSSL 3 the one-shot call looks its digest up and allocates a context on
    // every call, which cost as much again as hashing a whole piece.
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, bytes, length);
    SHA1_Final(digest, &c);
}
