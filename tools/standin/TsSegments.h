// Shared by the TS stand-ins ("frontts", "frontstreaminfo"): the "hls" feature's MPEG-TS segments
// kept once made, and the live edge of a stream that grows one segment every `segmentMs`.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "tools/standin/Standin.h"

namespace standin {

class TsSegmentCache {
public:
    explicit TsSegmentCache(Service& service) : service_(service) {}
    // The segment's bytes ("" when the clip cannot be made); the caller holds its own lock.
    std::string get(int64_t sequence);

private:
    Service& service_;
    std::map<int64_t, std::string> cache_;  // the newest 64 or so
};

// The newest segment: first + backlog − 1, one more every segmentMs since `start` (0: never).
int64_t liveNewestSegment(int64_t first, int backlog, int segmentMs, std::chrono::steady_clock::time_point start);

}  // namespace standin
