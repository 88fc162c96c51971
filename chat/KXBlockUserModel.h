#pragma once
// The record of a muted user (kept for the moderation records; nothing fills one yet).
#include <cstdint>
#include <string>

struct KXBlockUserModel {
    std::string roomId;
    std::string blockUid;
    std::string blockName;
    std::string msg;
    std::string ip;
    int64_t type = 0;
    std::string operateName;
    std::string createTime;
};
