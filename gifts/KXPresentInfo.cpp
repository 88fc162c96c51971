/*
 * Turns the server's JSON into packs and account data, and works out from a pack list how many
 * packs wait to be claimed and how long the current one still needs. The fromJson functions return
 * an object even for input that is no JSON object, so callers need no null check.
 */
#include "gifts/KXPresentInfo.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXPresentInfo> KXPresentInfo::fromJson(const Json::Value& json) {
    auto pack = std::make_shared<KXPresentInfo>();
    if (!json.isObject()) return pack;
    base::mapString(json, "name", pack->name);
    base::mapString(json, "status", pack->status);
    base::mapString(json, "needTime", pack->needTime);
    return pack;
}

int64_t KXPresentInfo::needSeconds() const {
    int64_t seconds = 0;
    return base::jsonToInt64(Json::Value(needTime), seconds) ? seconds : 0;
}

std::shared_ptr<KXTvrUserInfo> KXTvrUserInfo::fromJson(const Json::Value& json) {
    auto user = std::make_shared<KXTvrUserInfo>();
    if (!json.isObject()) return user;
    base::mapString(json, "account", user->account);
    base::mapString(json, "server_id", user->server_id);
    base::mapString(json, "server_name", user->server_name);
    return user;
}

// Walks the list up to the first pack being earned. With statuses "2", "0", "0", "1", a last pack
// needing 1800 s and 1000 s watched, beganChance_ is 2, beganIndex_ 3 and beganTime_ 800. Packs
// after that one are not counted.
KXTvrLocalTimeInfo::KXTvrLocalTimeInfo(std::vector<KXPresentInfoPtr> list, int64_t watchedTime)
    : giftList_(std::move(list)) {
    for (size_t i = 0; i < giftList_.size(); ++i) {
        const auto& pack = giftList_[i];
        if (!pack) continue;
        if (pack->status == "0") {
            ++beganChance_;
        } else if (pack->status == "1") {
            beganTime_ = pack->needSeconds() - watchedTime;
            leftTime = beganTime_;
            beganIndex_ = static_cast<int64_t>(i);
            break;
        }
    }
    currentIndex = beganIndex_;
    leftChance = beganChance_;
}

// The pack being earned gets its remaining time as taken at construction; another listed pack gets
// its full needed time.
void KXTvrLocalTimeInfo::setCurrentIndex(int64_t index) {
    currentIndex = index;
    if (index == beganIndex_) {
        leftTime = beganTime_;
    } else if (index >= 0 && static_cast<size_t>(index) < giftList_.size() && giftList_[index]) {
        leftTime = giftList_[index]->needSeconds();
    }
}
