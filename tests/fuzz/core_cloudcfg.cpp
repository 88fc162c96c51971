// fuzz-deps: p2p_core
// The configuration server's reply to one key, cut into receives at fuzzed points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/core/services/CloudCfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint16_t key = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const size_t firstLength = data[2];
    data += 3;
    size -= 3;

    CCloudCfgReply reply(key);
    size_t first = firstLength < size ? firstLength : size;
    if (!reply.First(data, static_cast<int>(first))) return 0;
    if (reply.ReturnedKey() != key) abort();
    size_t at = first;
    // Later receives: each takes a length from the input, as recv would hand them over.
    while (reply.NeedsMore() && at < size) {
        size_t chunk = 1 + data[at] % 16;
        ++at;
        if (chunk > size - at) chunk = size - at;
        reply.More(data + at, static_cast<int>(chunk));
        at += chunk;
    }
    int32_t value = 0;
    bool got = reply.GetValue(&value);
    if (got && (reply.ValueLength() != 4 || reply.Received() != 4)) abort();
    return 0;
}
