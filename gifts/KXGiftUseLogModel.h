#pragma once
// One entry of the service's gift-use log (api/user/log.giftuse); "count" and "uid" may come
// as numbers or as texts of digits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

struct KXGiftUseLogModel {
    int64_t count = 0;
    std::string dateline;  // "yyyy-MM-dd HH:mm:ss"
    std::string name;      // the gift
    std::string nickname;  // who received it
    std::string orderid;
    int64_t uid = 0;

    static KXGiftUseLogModel initWithDict(const Json::Value& dict);
    static std::vector<KXGiftUseLogModel> listFromJson(const Json::Value& array);
    std::optional<std::string> stringYearMonthDay() const;
    std::optional<std::string> stringTime() const;
};
