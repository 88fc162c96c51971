#include "app/ui/DeviceTool.h"

#include <sys/utsname.h>

#include <algorithm>
#include <mutex>

#include "app/ui/KXAppConfig.h"

namespace {
std::mutex volumeMutex;
std::function<double()>& volumeProvider() {
    static std::function<double()> provider;
    return provider;
}
}  // namespace

std::string DeviceTool::deviceModel() {
    utsname u{};
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.machine;
}

std::string DeviceTool::systemVersion() {
    utsname u{};
    if (uname(&u) != 0) return "";
    return u.release;
}

std::string DeviceTool::appVersion() { return KXAppConfig::shared().appVersion(); }

double DeviceTool::getSystemVolume() {
    std::lock_guard<std::mutex> lock(volumeMutex);
    double v = volumeProvider() ? volumeProvider()() : 1.0;
    return std::clamp(v, 0.0, 1.0);
}

void DeviceTool::setVolumeProvider(std::function<double()> provider) {
    std::lock_guard<std::mutex> lock(volumeMutex);
    volumeProvider() = std::move(provider);
}
