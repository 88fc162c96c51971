#pragma once
// A short video's play data: its address, and the id by which the room page remembers where
// playback of the video stopped.
#include <memory>
#include <string>

#include <json/value.h>

struct KXVideoFlashvars {
    std::string VideoUrl;
    std::string VideoID;

    static std::shared_ptr<KXVideoFlashvars> fromJson(const Json::Value& json);
};
