/*
 * Stores the picked route and quality as one record with the time of writing, and hands them back
 * only while that record is fresh.
 */
#include "room/KXLiveRouteTool.h"

#include <chrono>

#include "app/store/KXDBManager.h"
#include "platform/base/ModelMap.h"
#include "platform/base/RunLoop.h"

int64_t KXLiveRouteTool::nowMs() {
    if (auto* manual = base::RunLoop::main().manualClock()) return manual->nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void KXLiveRouteTool::putRoute(int64_t route, int64_t quality) {
    Json::Value record(Json::objectValue);
    record["selectedRoute"] = Json::Int64(route);
    record["selectedQuality"] = Json::Int64(quality);
    record["time"] = Json::Int64(nowMs());
    KXDBManager::sharedKXDBManager().putObject(kTable, kKey, record);
}

std::optional<KXLiveRouteQuality> KXLiveRouteTool::getRouteQuality() {
    auto record = KXDBManager::sharedKXDBManager().getObject(kTable, kKey);
    if (!record) return std::nullopt;
    KXLiveRouteQuality choice;
    int64_t storedMs = 0;
    // A record that lacks any of the three numbers counts as no choice at all, so a caller never
    // gets a half-filled one.
    if (!base::mapInt64(*record, "time", storedMs) || !base::mapInt64(*record, "selectedRoute", choice.selectedRoute) ||
        !base::mapInt64(*record, "selectedQuality", choice.selectedQuality)) {
        return std::nullopt;
    }
    const int64_t ageMs = nowMs() - storedMs;
    // The limit is exclusive: an age of 43,199,999 ms still passes, 43,200,000 ms doesn't.
    if (ageMs < 0 || ageMs >= kMaxAgeSeconds * 1000) return std::nullopt;
    return choice;
}
