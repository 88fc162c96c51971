#pragma once
// The partner-game gift packs: one pack, the viewer's account in the card game, and the
// local progress over a pack list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

struct KXPresentInfo {
    std::string name;
    std::string status;    // "2" received, "1" being earned, "0" earned and not received
    std::string needTime;  // watch seconds needed, decimal

    static std::shared_ptr<KXPresentInfo> fromJson(const Json::Value& json);
    // needTime as an integer (0 when it is not a number).
    int64_t needSeconds() const;
};
using KXPresentInfoPtr = std::shared_ptr<KXPresentInfo>;

struct KXTvrUserInfo {
    std::string account;
    std::string server_id;
    std::string server_name;
    int64_t watchTime = 0;  // seconds watched

    static std::shared_ptr<KXTvrUserInfo> fromJson(const Json::Value& json);
};

class KXTvrLocalTimeInfo {
public:
    KXTvrLocalTimeInfo(std::vector<KXPresentInfoPtr> list, int64_t watchedTime);
    void setCurrentIndex(int64_t index);

    const std::vector<KXPresentInfoPtr>& giftList() const { return giftList_; }
    int64_t beganChance() const { return beganChance_; }
    int64_t beganIndex() const { return beganIndex_; }
    int64_t beganTime() const { return beganTime_; }
    int64_t leftChance = 0;
    int64_t currentIndex = 0;
    int64_t leftTime = 0;

private:
    std::vector<KXPresentInfoPtr> giftList_;
    int64_t beganChance_ = 0;
    int64_t beganIndex_ = 0;
    int64_t beganTime_ = 0;
};
