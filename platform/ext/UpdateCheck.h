#pragma once
// Stand-in for the app-store update check: answers from a local setting (tests and the demo
// set the newest version); nothing is downloaded or installed.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ext {

struct UpdateInfo {
    bool available = false;  // a newer version than the one asked about
    std::string version;
    std::string notes;
};

class UpdateCheck {
public:
    static UpdateCheck& shared();

    // Compares dotted versions ("1.2.10" > "1.2.9"); completion runs on the main loop.
    void check(const std::string& currentVersion, std::function<void(const UpdateInfo&)> completion);

    // --- for tests ---
    void setLatest(const std::string& version, const std::string& notes = "");
    std::vector<std::string> checkedVersions() const;
    void reset();

    // <0, 0, >0 like strcmp; non-numeric parts count as 0.
    static int compareVersions(const std::string& a, const std::string& b);

private:
    mutable std::mutex mutex_;
    std::string latest_;
    std::string notes_;
    std::vector<std::string> checked_;
};

}  // namespace ext
