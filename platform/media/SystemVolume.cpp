/*
 * Clamps and stores one process-wide volume, then hands a notification carrying the new value to
 * dispatchMain.
 */
#include "platform/media/SystemVolume.h"

#include <algorithm>
#include <cmath>

#include <json/value.h>

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"

namespace media {

SystemVolume& SystemVolume::shared() {
    static SystemVolume volume;
    return volume;
}

void SystemVolume::setVolume(double volume) {
    if (!std::isfinite(volume)) return;
    const double value = std::clamp(volume, 0.0, 1.0);
    // The exchange stores and compares in one step: setting 1.5 while already at 1.0 posts
    // nothing.
    if (volume_.exchange(value) == value) return;
    base::dispatchMain([value] {
        Json::Value info;
        info[kSystemVolumeUserInfoKey] = value;
        base::NotificationCenter::defaultCenter().post(kSystemVolumeDidChangeNotification, info);
    });
}

}  // namespace media
