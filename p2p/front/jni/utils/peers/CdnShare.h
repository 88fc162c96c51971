#pragma once
// The process-wide percentage of new pieces that go to the CDN rather than to peers: the FLV
// configuration and the tracker's heartbeat set it, a session's new play information puts it
// back to 5 (its start value).

#include <atomic>

namespace front {

std::atomic<int>& cdnSharePercent();

}  // namespace front
