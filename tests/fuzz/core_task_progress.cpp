// fuzz-deps: p2p_core
// The progress-file reader: the first 12 bytes choose the task's geometry (length, piece size),
// the rest is the file. A file it takes agrees with that geometry and writes back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/FuzzInput.h"
#include "p2p/core/tasks/ProgressFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t length = fuzzinput::Take(data, size, 8) % (uint64_t(1) << 36);
    const uint32_t pieceSize = uint32_t(fuzzinput::Take(data, size, 4));
    std::optional<Progress> p = ParseProgressFile(data, size, length, pieceSize);
    if (!p) return 0;
    const uint32_t count = ProgressPieceCount(length, pieceSize);
    if (count == 0 || p->bitfield.size() != ProgressBitfieldLength(length, pieceSize)) abort();
    if (uint64_t(p->fileSize) != length || p->downloaded < 0 || uint64_t(p->downloaded) > length) abort();
    const std::string back = FormatProgressFile(*p);
    if (back.size() != size || std::memcmp(back.data(), data, size) != 0) abort();
    return 0;
}
