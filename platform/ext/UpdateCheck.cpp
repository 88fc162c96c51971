/*
 * An update check logs the version asked about, compares it with the configured latest one and
 * posts the answer to the main loop. Settings and log share one mutex; compareVersions touches
 * neither and needs no lock.
 */
#include "platform/ext/UpdateCheck.h"

#include <cstdlib>

#include "platform/base/Dispatch.h"

namespace ext {

UpdateCheck& UpdateCheck::shared() {
    static UpdateCheck service;
    return service;
}

int UpdateCheck::compareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    // Runs until both strings are used up; the shorter one yields 0, so "1.2" equals "1.2.0",
    // while "1.2.10" beats "1.2.9" at 10 against 9.
    while (i < a.size() || j < b.size()) {
        auto part = [](const std::string& s, size_t& pos) {
            long long value = 0;
            while (pos < s.size() && s[pos] != '.') {
                // Other characters are skipped, so "3b4" reads as 34. Digits stop counting once
                // value reaches 1000000000, which keeps it from overflowing.
                if (s[pos] >= '0' && s[pos] <= '9' && value < 1000000000LL) value = value * 10 + (s[pos] - '0');
                ++pos;
            }
            if (pos < s.size()) ++pos;
            return value;
        };
        long long x = part(a, i), y = part(b, j);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void UpdateCheck::check(const std::string& currentVersion, std::function<void(const UpdateInfo&)> completion) {
    UpdateInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checked_.push_back(currentVersion);
        // Equal or older leaves info at its defaults, with empty version and notes.
        if (!latest_.empty() && compareVersions(latest_, currentVersion) > 0) {
            info.available = true;
            info.version = latest_;
            info.notes = notes_;
        }
    }
    if (completion) base::dispatchMain([completion = std::move(completion), info] { completion(info); });
}

void UpdateCheck::setLatest(const std::string& version, const std::string& notes) {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = version;
    notes_ = notes;
}

std::vector<std::string> UpdateCheck::checkedVersions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checked_;
}

void UpdateCheck::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.clear();
    notes_.clear();
    checked_.clear();
}

}  // namespace ext
