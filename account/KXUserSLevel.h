#pragma once
// Site level of a user: badge tier (pos), level number and badge variant (type).
#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

struct KXUserSLevel {
    int64_t consume = 0;
    int64_t curexp = 0;
    int64_t etime = 0;
    std::string keep;
    int64_t leftexp = 0;
    int64_t level = 0;  // the level number
    int64_t levelexp = 0;
    std::string name;
    int64_t nextexp = 0;
    std::string nextname;
    int64_t opp = 0;
    int64_t pos = 0;   // tier, 1 to 9
    int64_t type = 0;  // badge variant
    std::string uid;

    static std::shared_ptr<KXUserSLevel> fromJson(const Json::Value& json);
    Json::Value toJson() const;
};
