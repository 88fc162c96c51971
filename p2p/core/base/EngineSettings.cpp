#include "p2p/core/base/EngineSettings.h"

#include <mutex>

namespace {
std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
CEngineSettings& current() {
    static CEngineSettings s;
    return s;
}
}  // namespace

CEngineSettings CEngineSettings::Get() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return current();
}

void CEngineSettings::Set(const CEngineSettings& settings) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    current() = settings;
}
