#pragma once
// The last route and quality the user picked, remembered for 12 hours (one memory for all
// rooms) in the key-value table "kx_live_route".
//
// Time: wall-clock milliseconds, or the main run loop's manual clock when it has one, so
// tests step across the limit without waiting. A stored time in the future (the clock was
// set back) counts as stale.
#include <cstdint>
#include <optional>

struct KXLiveRouteQuality {
    int64_t selectedRoute = 0;
    int64_t selectedQuality = 0;
};

class KXLiveRouteTool {
public:
    static constexpr int64_t kMaxAgeSeconds = 43200;
    static constexpr const char* kTable = "kx_live_route";
    static constexpr const char* kKey = "routeQuality";

    // The remembered choice when it was stored less than 43 200 s ago.
    static std::optional<KXLiveRouteQuality> getRouteQuality();
    static void putRoute(int64_t route, int64_t quality);

    static int64_t nowMs();
};
