// fuzz-deps: p2p_core
// Response heads come from the redirect service and the live CDN: the parser must stay inside
// the bytes, refuse what it cannot read, and never hand out a negative or oversized length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/core/live/AgentReplyHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CAgentReplyHead head;
    int r = ParseAgentReplyHead(reinterpret_cast<const char*>(data), size, head);
    if (r > 0) {
        if (size_t(r) > size || head.headLength != size_t(r)) std::abort();
        if (head.hasContentLength && head.contentLength < 0) std::abort();
        if (head.hasTotal && head.total < 0) std::abort();
        if (head.idx > 0x7FFFFFFFu || head.max > 0x7FFFFFFFu || head.hl > 0x7FFFFFFFu) std::abort();
        if (head.redirect && head.location.empty()) std::abort();
    } else if (r == 0 && size > kAgentMaxHeadBytes) {
        std::abort();
    }
    return 0;
}
