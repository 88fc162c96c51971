#pragma once
// Experience record of a user; carried and stored as received.
#include <cstdint>
#include <memory>

#include <json/value.h>

struct KXUserExp {
    int64_t level = 0;
    int64_t levelNeed = 0;
    int64_t levelNow = 0;
    int64_t nums = 0;

    static std::shared_ptr<KXUserExp> fromJson(const Json::Value& json);
    Json::Value toJson() const;
};
