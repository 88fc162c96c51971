#pragma once
// A firework lit in a room, as the "firebro" command announces it. The waiting strip counts
// its seconds down and the show plays its tier; the chat list knows it as KXFireworkInfo.
#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "chat/KXFireworkInfo.h"

struct KXFireWorkModel {
    std::string uid;        // who lit it; names the firework in the queue, the explosion and the award
    std::string roomid;     // room it was lit in
    std::string name;       // name of who lit it
    std::string ownername;  // the anchor of that room
    int64_t lefttime = 0;   // seconds until ignition
    int64_t pos = 0;        // tier, 2 to 9

    // From the command's top-level keys; a missing or mistyped field stays empty/0.
    static std::shared_ptr<KXFireWorkModel> fromJson(const Json::Value& json);
    // From what the chat list hands on: its packet when it has one, else its own fields.
    static std::shared_ptr<KXFireWorkModel> fromInfo(const KXFireworkInfo& info);
    KXFireworkInfo toInfo() const;

    // The tier's name: "未知" for 0, "白银" … "创世神" for 2 … 9, "" for anything else.
    static std::string getFireworkName(int64_t pos);
};

using KXFireWorkModelPtr = std::shared_ptr<KXFireWorkModel>;
