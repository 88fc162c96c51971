/*
 * Caches segments from the "hls" feature by sequence number and computes the live edge from
 * elapsed time.
 */
#include "tools/standin/TsSegments.h"

#include "tools/standin/Hls.h"

namespace standin {

std::string TsSegmentCache::get(int64_t sequence) {
    auto it = cache_.find(sequence);
    if (it != cache_.end()) return it->second;
    auto hls = service_.feature<Hls>("hls");
    if (!hls || !hls->prepare()) return std::string();
    std::string error;
    std::string bytes = hls->segment(sequence, error);
    if (!bytes.empty()) {
        // The lowest sequence goes first, whenever it was added. Evicting before the insert lets
        // the map reach 65 entries. Failed segments are not stored, so they are tried again.
        if (cache_.size() > 64) cache_.erase(cache_.begin());
        cache_[sequence] = bytes;
    }
    return bytes;
}

int64_t liveNewestSegment(int64_t first, int backlog, int segmentMs, std::chrono::steady_clock::time_point start) {
    int64_t newest = first + backlog - 1;
    if (segmentMs > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // With first 10, backlog 3 and 2000 ms segments, 5 s after start gives 12 + 2 = 14.
        newest += ms / segmentMs;
    }
    return newest;
}

}  // namespace standin
