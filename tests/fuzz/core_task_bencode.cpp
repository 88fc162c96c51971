// fuzz-deps: p2p_core
// The bencode reader and the metainfo reader over any bytes: no crash, spans inside the input,
// and a metainfo taken only with a geometry that agrees with itself.
#include <cstdint>
#include <cstdlib>

#include "p2p/core/tasks/Bencode.h"
#include "p2p/core/tasks/CSeed.h"
#include "p2p/core/tasks/TaskLimits.h"

namespace {
void CheckSpans(const bencode::Value& v, size_t size) {
    if (v.begin > size || v.length > size - v.begin) abort();
    for (const auto& item : v.items) CheckSpans(item, size);
    if (v.type == bencode::Value::kDict && v.keys.size() != v.items.size()) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bencode::Value v;
    if (bencode::Parse(data, size, v)) {
        CheckSpans(v, size);
        if (v.type != bencode::Value::kInteger && v.type != bencode::Value::kString && v.length != size) abort();
    }
    CSeed seed("fuzz");
    if (size && seed.SetBuffer(data, size) && seed.Parse()) {
        const uint64_t count = TaskLimits::PieceCountOf(seed.GetFileLength(), seed.GetPieceLength());
        if (count == 0 || count != uint64_t(seed.GetPieceCount())) abort();
        if (seed.GetPieceHashes().size() != count * 20) abort();
        if (seed.GetFileCount() > TaskLimits::kMaxFileCount) abort();
        std::vector<uint8_t> info = seed.GetInfoData();
        if (info.size() > size) abort();
        for (uint32_t i = 0; i < seed.GetFileCount(); ++i) (void)seed.GetFilePathAt(i);
    }
    return 0;
}
