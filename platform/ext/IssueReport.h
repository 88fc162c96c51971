#pragma once
// Stand-in for the issue-report (crash report) service: started once at launch; reports stay
// in the process and are recorded for tests.
#include <mutex>
#include <string>
#include <vector>

namespace ext {

class IssueReport {
public:
    static IssueReport& shared();

    void start(const std::string& appId);
    bool isStarted() const;
    // A handled problem worth reporting (never a secret: callers pass plain descriptions).
    void report(const std::string& text);

    // --- for tests ---
    std::vector<std::string> reports() const;
    void reset();

private:
    mutable std::mutex mutex_;
    bool started_ = false;
    std::vector<std::string> reports_;
};

}  // namespace ext
