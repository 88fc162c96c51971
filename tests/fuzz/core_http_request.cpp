// fuzz-deps: p2p_core
// Player connections send any bytes to the local HTTP server: the framer must keep its bound
// however the bytes are cut, and every head it gives must parse to a consistent request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "p2p/core/live/HttpRequestFramer.h"
#include "p2p/core/live/HttpRequestHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the segment size, as TCP would cut the stream.
    size_t step = size_t(data[0] % 64) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    CHttpRequestFramer framer;
    for (size_t at = 0; at < length; at += step) {
        framer.Append(bytes + at, std::min(step, length - at));
        std::string head;
        CHttpRequestFramer::Result r;
        while ((r = framer.Next(head)) == CHttpRequestFramer::kHead) {
            if (head.size() > kHttpMaxRequestHead) abort();
            HttpRequestHead req = ParseHttpRequestHead(head);
            if (!req.hashOk && !req.hash.IsZero()) abort();
            if (req.range == HttpRequestHead::kRange &&
                (req.rangeStart > kHttpMaxRangeOffset || (req.rangeHasEnd && req.rangeEnd < req.rangeStart)))
                abort();
            if (req.itemNameOk && req.itemName.find("..") != std::string::npos) abort();
        }
        if (r == CHttpRequestFramer::kTooLong) break;
        if (framer.Pending() > kHttpMaxRequestHead + 64) abort();
    }
    // The whole input as one head too.
    (void)ParseHttpRequestHead(std::string(bytes, length));
    return 0;
}
