#pragma once
// Stand-in for the usage-statistics service: same calls as the real one, but events stay in
// the process; every call is recorded so tests can read it.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace ext {

struct StatRecord {
    std::string kind;  // "event", "pageBegin", "pageEnd", "eventBegin", "eventEnd"
    std::string id;    // event id or page name
    std::string label;
    Json::Value params;  // extra parameters of an event (null when none)
};

class Statistics {
public:
    static Statistics& shared();

    void start(const std::string& appKey, const std::string& channel);
    bool isStarted() const;
    const std::string& appKey() const { return appKey_; }

    void event(const std::string& id, const std::string& label, const Json::Value& params = Json::Value());
    void beginPage(const std::string& page);
    void endPage(const std::string& page);
    // A timed event: begin and end with the same id and label.
    void beginEvent(const std::string& id, const std::string& label);
    void endEvent(const std::string& id, const std::string& label);

    // --- for tests ---
    std::vector<StatRecord> records() const;
    void reset();

private:
    void record(StatRecord r);
    mutable std::mutex mutex_;
    bool started_ = false;
    std::string appKey_;
    std::vector<StatRecord> records_;
};

}  // namespace ext
