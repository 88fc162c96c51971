#pragma once
// Lottery chances of the open room (KXLotteryInfo): draws now, draws granted, next-chance wait.
#include <cstdint>
#include <memory>

#include <json/value.h>

struct KXLotteryInfo {
    int64_t chance = 0;       // draws available now
    bool islogin = false;     // carried
    bool bindMobile = false;  // carried
    int64_t totalChance = 0;  // draws granted so far
    int64_t lefttime = 0;     // seconds until the next chance

    static std::shared_ptr<KXLotteryInfo> fromJson(const Json::Value& json);
    Json::Value toJson() const;
};
