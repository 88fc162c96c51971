#pragma once
// The launch-ad store: a local table of ad records (kept in the key-value database under
// "kx_launch_ad"/"ads"). checkHaveAdShow picks one valid ad at random, counts the showing and
// saves it.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

struct KXADModel {
    std::string ID;
    std::string title;
    std::string img;       // picture URL
    std::string url;       // where a tap leads ("" : nowhere)
    int64_t startTime = 0;  // Unix seconds; 0: no start
    int64_t endTime = 0;    // Unix seconds; 0: no end
    int64_t showCount = 0;
    int64_t maxShow = 0;    // 0: no limit

    static KXADModel fromJson(const Json::Value& json);
    Json::Value toJson() const;
    // A picture, within its dates and below its showing limit.
    bool isValidAt(int64_t now) const;
};

class ADManager {
public:
    static constexpr const char* kTable = "kx_launch_ad";
    static constexpr const char* kRecordId = "ads";
    static constexpr size_t kMaxAds = 100;

    static ADManager& sharedADManager();

    std::optional<KXADModel> checkHaveAdShow();
    // Replaces the table (the ad list from the server, the demo); at most kMaxAds are kept.
    bool saveAds(const std::vector<KXADModel>& ads);
    std::vector<KXADModel> ads() const;

    // Clock (Unix seconds) and random pick (index below n) for tests; null restores them.
    void setNow(std::function<int64_t()> now) { now_ = std::move(now); }
    void setRandom(std::function<size_t(size_t n)> pick) { pick_ = std::move(pick); }

private:
    ADManager() = default;
    std::function<int64_t()> now_;
    std::function<size_t(size_t)> pick_;
};
