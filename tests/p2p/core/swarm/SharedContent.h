#pragma once
// A file for engines to share: bytes no compressor or repeat could shortcut, and the hash the
// swarm knows it by (the SHA-1 of its piece digests).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_common.h"

namespace coreswarm {

inline std::string RandomContent(size_t bytes, uint64_t seed) {
    std::string content(bytes, '\0');
    std::mt19937_64 random(seed);
    for (size_t i = 0; i < content.size(); i += 8) {
        const uint64_t v = random();
        std::memcpy(&content[i], &v, std::min<size_t>(8, content.size() - i));
    }
    return content;
}

inline HASH SharedHashOfContent(const std::string& content) {
    const uint64_t length = content.size();
    const uint32_t piece = uint32_t(GetPieceSize(int64_t(length)));
    std::string digests;
    for (uint64_t at = 0; at < length; at += piece) {
        HASH d;
        CSHA1::HashBuffer(content.data() + at, std::min<uint64_t>(piece, length - at), d.data);
        digests.append(reinterpret_cast<const char*>(d.data), 20);
    }
    HASH hash;
    CSHA1::HashBuffer(digests.data(), digests.size(), hash.data);
    return hash;
}

}  // namespace coreswarm
