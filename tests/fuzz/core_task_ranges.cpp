// fuzz-deps: p2p_core
// The saved data ranges of a shared playlist task under ranges of any start and length: merged
// ranges hold the content's own bytes, never overlap, and reads return only saved bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "p2p/core/tasks/M3u8SavedRanges.h"

namespace {
// The factor 131 is odd, so 256 consecutive offsets give 256 different bytes, and data misplaced
// by less than 256 bytes shows up. Offset 0 gives 7 and offset 1 gives 138.
uint8_t ByteAt(uint64_t offset) { return uint8_t(offset * 131 + 7); }

std::vector<uint8_t> Bytes(uint64_t start, uint64_t length) {
    std::vector<uint8_t> out(length);
    for (uint64_t i = 0; i < length; ++i) out[i] = ByteAt(start + i);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    M3u8SavedRanges saved;
    while (size > 0) {
        const bool read = data[0] & 1;
        ++data;
        --size;
        const uint64_t start = uint32_t(fuzzinput::Take(data, size, 4)) % (1u << 16);
        // Lengths stay under 4096 within 65536 starts, so a few operations are enough to make
        // ranges overlap, touch or nest.
        const uint64_t length = uint32_t(fuzzinput::Take(data, size, 4)) % 4096;
        if (read) {
            // The extra last byte is a guard: it must still be 0xEE after the read. It also gives
            // a read of length 0 a real buffer.
            std::vector<uint8_t> buffer(length + 1, 0xEE);
            uint64_t n = saved.Read(start, start + length, buffer.data());
            if (n > length) abort();
            for (uint64_t i = 0; i < n; ++i)
                if (buffer[i] != ByteAt(start + i)) abort();
            if (buffer[length] != 0xEE) abort();
            continue;
        }
        std::vector<uint8_t> bytes = Bytes(start, length);
        M3u8SavedRanges::Range range;
        // The range only points into bytes, which must therefore stay alive until the copy below
        // is made.
        range.bytes = bytes.data();
        range.start = start;
        range.length = length;
        if (!saved.Merge(range) || range.length == 0) continue;
        M3u8Data copy;
        // Built from the range as it stands after Merge, not from the start and length that went
        // in.
        copy.data.assign(range.bytes, range.bytes + range.length);
        copy.start = range.start;
        saved.AddM3u8Data(std::move(copy));
        std::vector<M3u8Data> all = saved.Snapshot();
        if (all.size() > 10) abort();
        // After sorting by start, comparing neighbours is enough to find an overlap. Touching is
        // allowed: 100 bytes at 0 may be followed by a range at 100, but not by one at 99.
        std::sort(all.begin(), all.end(), [](const M3u8Data& a, const M3u8Data& b) { return a.start < b.start; });
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].data != Bytes(all[i].start, all[i].data.size())) abort();
            if (i + 1 < all.size() && all[i].start + all[i].data.size() > all[i + 1].start) abort();
        }
    }
    return 0;
}
