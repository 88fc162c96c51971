#pragma once
// One entry of the service's recharge log (api/user/log.charge); each field reads the key of
// its own name, numbers given as text accepted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

struct KXRechargeLogModel {
    int64_t amount = 0;    // gold bought
    int64_t channel = 0;   // payment channel; not shown
    std::string dateline;  // "yyyy-MM-dd HH:mm:ss"
    std::string uid;       // not shown
    std::string orderId;
    std::string tradeNo;  // the payment's trade number; not shown
    std::string note;     // not shown
    std::string totalFee;  // yuan paid, as text
    int64_t status = 0;    // -1 query failed, 0 failed, 1 not delivered, 2 succeeded

    static KXRechargeLogModel fromJson(const Json::Value& json);
    // The objects of an array; anything else gives none.
    static std::vector<KXRechargeLogModel> listFromJson(const Json::Value& array);
    // "yyyy-MM-dd" and "HH:mm:ss" of the dateline; nothing when it is empty or malformed.
    std::optional<std::string> stringYearMonthDay() const;
    std::optional<std::string> stringTime() const;
};
