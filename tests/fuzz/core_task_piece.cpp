// fuzz-deps: p2p_core
// A piece in progress driven by the offsets, lengths and block indexes a peer could send, and
// by the scheduler's requests and time-outs. The held bytes never exceed the piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/tasks/CPiece.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser switches to the manual tick once per process, before the first piece
    // is built. From then on this loop moves time only through the default case, so time-outs
    // depend on the input and not on the real clock.
    static bool clock = (TammUseManualTick(1), true);
    (void)clock;
    // The range is 0 to 262143, so an empty piece is possible.
    const uint32_t length = uint32_t(fuzzinput::Take(data, size, 4)) % (1u << 18);
    AutoPtr<CPiece> piece(new CPiece(length, 0, 100));
    std::vector<uint8_t> bytes(1u << 18, 0x5A), out(1u << 18);
    while (size > 0) {
        const uint8_t op = data[0] % 6;
        ++data;
        --size;
        const uint32_t a = uint32_t(fuzzinput::Take(data, size, 4)), b = uint32_t(fuzzinput::Take(data, size, 4));
        switch (op) {
            case 0: {
                uint32_t n = b % (1u << 18);
                // The offset is any 32-bit value, but n stays below the 262144 bytes of the source
                // buffer.
                piece->WriteBlock(a, bytes.data(), n);
                break;
            }
            case 1:
                piece->ReadData(out.data(), a, b % (1u << 18));
                break;
            case 2: {
                int32_t last = 0, count = int32_t(b % 16) + 1;
                int32_t first = piece->GetNextBlock(&last, &count);
                // A negative result means no block was given; any other must be a valid block
                // index.
                if (first >= 0 && uint32_t(first) >= piece->GetBlockCount()) abort();
                break;
            }
            case 3:
                piece->ResetBlock(a);
                break;
            case 4:
                piece->CheckTimeOut();
                break;
            default:
                TammAdvanceManualTick(a % 200);
                break;
        }
        // Blocks written twice or overlapping must not be counted twice, or the total would pass
        // the length.
        if (piece->GetDownLength() > length) abort();
        if (piece->IsFinished() && piece->GetDownLength() != length) abort();
    }
    return 0;
}
