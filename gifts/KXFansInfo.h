#pragma once
// One fan of a room's ranking: who, the closeness score and the fan's level (decimal text).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

struct KXFansInfo {
    std::string uid;
    std::string score;     // closeness score
    std::string nickname;
    int64_t gender = 0;
    std::string level;     // fans level as decimal text

    static std::shared_ptr<KXFansInfo> fromJson(const Json::Value& json);
    // Entries of an array; anything that is not an array gives none, non-objects are skipped.
    static std::vector<std::shared_ptr<KXFansInfo>> listFromJson(const Json::Value& array);
};
