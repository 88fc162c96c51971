/*
 * Usage calls of every kind become one StatRecord and pass through record, which appends them to a
 * single bounded list under the mutex. Records are taken whether or not start has run. Begin and
 * end calls are stored as separate entries, with no pairing or timing done here.
 */
#include "platform/ext/Statistics.h"

namespace ext {

namespace {
// Enough for a long demo run; older records are dropped first.
constexpr size_t kMaxRecords = 10000;
}  // namespace

Statistics& Statistics::shared() {
    static Statistics statistics;
    return statistics;
}

void Statistics::start(const std::string& appKey, const std::string& /*channel*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    appKey_ = appKey;
}

bool Statistics::isStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

// Takes the mutex itself, so a caller must not already hold it.
void Statistics::record(StatRecord r) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes room before adding: with 10000 stored, the oldest goes and the size stays 10000.
    // Erasing at the front shifts all the others, so each call at the cap costs linear time.
    if (records_.size() >= kMaxRecords) records_.erase(records_.begin());
    records_.push_back(std::move(r));
}

void Statistics::event(const std::string& id, const std::string& label, const Json::Value& params) {
    record({"event", id, label, params});
}
void Statistics::beginPage(const std::string& page) { record({"pageBegin", page, "", Json::Value()}); }
void Statistics::endPage(const std::string& page) { record({"pageEnd", page, "", Json::Value()}); }
void Statistics::beginEvent(const std::string& id, const std::string& label) {
    record({"eventBegin", id, label, Json::Value()});
}
void Statistics::endEvent(const std::string& id, const std::string& label) {
    record({"eventEnd", id, label, Json::Value()});
}

std::vector<StatRecord> Statistics::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

void Statistics::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    appKey_.clear();
    records_.clear();
}

}  // namespace ext
