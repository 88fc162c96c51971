// fuzz-deps: p2p_core
// Stream metadata and piece bytes come from the CDN and from peers: the metadata scan and the
// key-frame search must stay inside the bytes they are given, whatever they hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "p2p/core/live/Channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CChannel* channel = new CChannel(HASH(), "http://fuzz/", "fuzz");
    std::vector<uint8_t> copy(data, data + size);  // exact-size heap copy, so over-reads are caught
    int32_t len = int32_t(size);
    channel->SetMetaData(copy.empty() ? nullptr : copy.data(), &len);
    (void)channel->GetRate();
    int32_t pos = 0;
    FindFlvFramePos(copy.empty() ? nullptr : copy.data(), int32_t(copy.size()), &pos);
    return 0;
}
