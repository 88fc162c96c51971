#include "platform/ext/IssueReport.h"

namespace ext {

IssueReport& IssueReport::shared() {
    static IssueReport service;
    return service;
}

void IssueReport::start(const std::string& /*appId*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
}

bool IssueReport::isStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

void IssueReport::report(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    if (reports_.size() >= 1000) reports_.erase(reports_.begin());
    reports_.push_back(text);
}

std::vector<std::string> IssueReport::reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

void IssueReport::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    reports_.clear();
}

}  // namespace ext
