// Reading fixed-width values off a fuzz input: little-endian, short at the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzinput {

// The next `n` bytes (at most 8) as a number; consumes them.
inline uint64_t Take(const uint8_t*& data, size_t& size, size_t n) {
    uint64_t v = 0;
    if (n > size) n = size;
    if (n > 8) n = 8;
    memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

}  // namespace fuzzinput
