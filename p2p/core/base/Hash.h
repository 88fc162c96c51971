#pragma once
// The 20-byte identity of a task, a live channel or a tracker entry. Its 40-digit text forms are
// HashToHex / HexToHash (tamm_string.h).
#include <cstdint>
#include <cstring>

struct HASH {
    uint8_t data[20];

    HASH() { Clear(); }
    void Clear() { std::memset(data, 0, sizeof data); }
    bool IsZero() const {
        for (uint8_t b : data)
            if (b) return false;
        return true;
    }
    // Byte-wise unsigned order; every engine table keyed by HASH is sorted by it.
    bool operator<(const HASH& other) const { return std::memcmp(data, other.data, sizeof data) < 0; }
    bool operator==(const HASH& other) const { return std::memcmp(data, other.data, sizeof data) == 0; }
    bool operator!=(const HASH& other) const { return !(*this == other); }
};
