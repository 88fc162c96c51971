#pragma once
// The system (music player) volume, 0 to 1. Every change, from the app or from a simulated
// hardware button press, posts the system's volume notification on the main run loop.
#include <atomic>

namespace media {

inline constexpr const char* kSystemVolumeDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";
// User-info key of the new volume (a double).
inline constexpr const char* kSystemVolumeUserInfoKey = "AVSystemController_AudioVolumeNotificationParameter";

class SystemVolume {
public:
    static SystemVolume& shared();

    double volume() const { return volume_.load(); }
    // Clamped to [0, 1] as the system does; posts the notification when the value changes.
    void setVolume(double volume);

private:
    SystemVolume() = default;
    std::atomic<double> volume_{0.5};
};

}  // namespace media
