#pragma once
// Level and rank figures to what the chat list draws: site-rank badge names, permission
// badges, the colours of a chat line's sender and text, and the fans badge's title and colour.
// Class methods only; the viewer's uid and the open room's fans title come through hooks
// (the chat client and the global state live in modules built on this one).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <json/value.h>

#include "platform/ui/Color.h"

class KXUserLevelTool {
public:
    // Badge image of a site rank ("" when there is none); arguments read as integers.
    static std::string getSLevelImgWithPos(const Json::Value& pos, const Json::Value& slevel, const Json::Value& type);
    // "ic_admin_room.png" (10, 20), "ic_anchor.png" (30), "ic_admin_super.png" (40), else none.
    static std::optional<std::string> getPermissionImageName(const Json::Value& permission);
    static std::optional<ui::Color> getUserNameColorType(const Json::Value& permission);
    static std::optional<ui::Color> getMessageContentColorType(const Json::Value& permission);
    // Colours of a chat packet's sender name and text; none keeps the default colour.
    static std::optional<ui::Color> getNameColor(const Json::Value& packet);
    static std::optional<ui::Color> getMessageColor(const Json::Value& packet);
    // The open room's fans title, "粉丝" when it has none.
    static std::string getFansTitle();
    // White above level 6, else grey.
    static ui::Color getFansTitleColor(int64_t fansLevel);

    // The viewer's uid in the open room ("" outside a room).
    static void setViewerUidProvider(std::function<std::string()> provider);
    // The open room's fans title ("" when unknown).
    static void setFansTitleProvider(std::function<std::string()> provider);
};
