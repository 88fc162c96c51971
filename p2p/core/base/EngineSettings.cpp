#include "p2p/core/base/EngineSettings.h"

std::mutex& CEngineSettings::Mutex() {
    static std::mutex m;
    return m;
}

CEngineSettings& CEngineSettings::Current() {
    static CEngineSettings s;
    return s;
}

CEngineSettings CEngineSettings::Get() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Current();
}

void CEngineSettings::Set(const CEngineSettings& settings) {
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = settings;
}
