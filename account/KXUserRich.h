#pragma once
// The user's balances: the service coin (coin-type 1 gifts) and gold (bought with money).
#include <cstdint>
#include <memory>

#include <json/value.h>

struct KXCoin {
    int64_t count = 0;    // balance
    bool enable = false;  // carried, not read

    static KXCoin fromJson(const Json::Value& json);
    Json::Value toJson() const;
};

struct KXGold {
    int64_t count = 0;
    bool enable = false;
    bool lock = false;

    static KXGold fromJson(const Json::Value& json);
    Json::Value toJson() const;
};

struct KXUserRich {
    std::shared_ptr<KXCoin> coin;
    std::shared_ptr<KXGold> gold;

    static std::shared_ptr<KXUserRich> fromJson(const Json::Value& json);
    Json::Value toJson() const;
};
