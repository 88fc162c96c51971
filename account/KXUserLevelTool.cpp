/*
 * Turns loosely typed JSON figures into badge names and colours through fixed tables. For a chat
 * packet the special marks are tested first and the permission table comes last, so the order of
 * the tests decides which colour wins. The viewer's uid and the fans title are fetched from two
 * replaceable hooks at each call, and an unset hook counts as an empty string.
 */
#include "account/KXUserLevelTool.h"

#include <cstdio>

#include "app/ui/KXSafe.h"

namespace {

// A static inside the function exists from its first use, whatever order the static initialisers
// of other files run in.
std::function<std::string()>& viewerUidProvider() {
    static std::function<std::string()> provider;
    return provider;
}

std::function<std::string()>& fansTitleProvider() {
    static std::function<std::string()> provider;
    return provider;
}

// Names and messages: viewers (0, 1) in the given colour, members (5) blue, staff (10..40) orange.
std::optional<ui::Color> permissionColor(const Json::Value& permission, ui::Color viewer) {
    switch (KXSafe::integerOf(permission)) {
        case 0:
        case 1: return viewer;
        case 5: return ui::Color::rgb(13, 162, 245);
        case 10:
        case 20:
        case 30:
        case 40: return ui::Color::rgb(254, 67, 0);
        default: return std::nullopt;
    }
}

// Indexed by tier - 1, so a tier must be known to lie in 1 to 7 before it gets here.
const char* const kTierCodes[] = {"qt", "by", "hj", "bj", "zs", "ds", "wz"};

// Both callers check the tier first. The number is padded to two digits: tier 1 with number 5
// gives ic_level_qt_05.png, or ic_level_qt_05_no.png when locked.
std::string badge(int64_t tier, int64_t number, bool locked) {
    char name[64];
    std::snprintf(name, sizeof name, locked ? "ic_level_%s_%02lld_no.png" : "ic_level_%s_%02lld.png",
                  kTierCodes[tier - 1], (long long)number);
    return name;
}

bool isViewer(const Json::Value& packet) {
    auto& provider = viewerUidProvider();
    std::string viewer = provider ? provider() : std::string();
    // Without this test an unknown viewer would match a packet whose fromuid is an empty string.
    if (viewer.empty()) return false;
    if (!packet.isObject() || !packet.isMember("fromuid") || packet["fromuid"].isNull()) return false;
    return KXSafe::stringFor(packet, "fromuid") == viewer;
}

}  // namespace

std::string KXUserLevelTool::getSLevelImgWithPos(const Json::Value& posValue, const Json::Value& slevelValue,
                                                 const Json::Value& typeValue) {
    int64_t pos = KXSafe::integerOf(posValue);
    int64_t slevel = KXSafe::integerOf(slevelValue);
    int64_t type = KXSafe::integerOf(typeValue);
    if (type == 0) {
        // A tier holds five levels and its image numbers count down: for pos 2, slevel 6 gives 10
        // - 6 + 1 = 5 and slevel 10 gives 1.
        if (pos >= 1 && pos <= 7) return badge(pos, pos * 5 - slevel + 1, false);
        if (pos == 8) return "ic_level_s_01.png";
        if (pos == 9) return "ic_level_css_01.png";
        return "";
    }
    // The locked badge is that of the next level. For pos 2, slevel 7 gives tier 2 number 3, while
    // slevel 10 ends the tier and gives tier 3 number 5. At pos 7 with slevel 35 the tier becomes
    // 8, which has no locked badge, so the result is empty.
    int64_t tier = slevel == pos * 5 ? pos + 1 : pos;
    int64_t number = slevel == pos * 5 ? 5 : pos * 5 - slevel;
    if (tier >= 1 && tier <= 7) return badge(tier, number, true);
    return "";
}

std::optional<std::string> KXUserLevelTool::getPermissionImageName(const Json::Value& permission) {
    switch (KXSafe::integerOf(permission)) {
        case 10:
        case 20: return "ic_admin_room.png";
        case 30: return "ic_anchor.png";
        case 40: return "ic_admin_super.png";
        default: return std::nullopt;
    }
}

std::optional<ui::Color> KXUserLevelTool::getUserNameColorType(const Json::Value& permission) {
    return permissionColor(permission, ui::Color::rgb(144, 160, 164));
}

std::optional<ui::Color> KXUserLevelTool::getMessageContentColorType(const Json::Value& permission) {
    return permissionColor(permission, ui::Color::rgb(28, 28, 28));
}

std::optional<ui::Color> KXUserLevelTool::getNameColor(const Json::Value& packet) {
    if (KXSafe::integerFor(packet, "usexuanzi") != 0) return ui::Color::rgb(17, 189, 58);
    if (KXSafe::integerFor(packet, "intotallist") != 0 || KXSafe::integerFor(packet, "inweeklist") != 0)
        return ui::Color::rgb(13, 162, 245);
    if (KXSafe::integerFor(packet, "vlevel") >= 1) return ui::Color::rgb(212, 148, 20);
    if (isViewer(packet)) return ui::Color::rgb(57, 89, 227);
    // Json::Value::get works only on an object or null, so other packets are replaced by a null
    // permission.
    return getUserNameColorType(packet.isObject() ? packet.get("permission", Json::Value()) : Json::Value());
}

std::optional<ui::Color> KXUserLevelTool::getMessageColor(const Json::Value& packet) {
    // The usexuanzi and list marks colour the name alone; the text colour starts at vlevel.
    if (KXSafe::integerFor(packet, "vlevel") >= 1) return ui::Color::rgb(212, 148, 20);
    if (isViewer(packet)) return ui::Color::rgb(57, 89, 227);
    return getMessageContentColorType(packet.isObject() ? packet.get("permission", Json::Value()) : Json::Value());
}

std::string KXUserLevelTool::getFansTitle() {
    auto& provider = fansTitleProvider();
    std::string title = provider ? provider() : std::string();
    return title.empty() ? "粉丝" : title;
}

ui::Color KXUserLevelTool::getFansTitleColor(int64_t fansLevel) {
    return fansLevel > 6 ? ui::Color::whiteColor() : ui::Color::rgb(102, 102, 102);
}

void KXUserLevelTool::setViewerUidProvider(std::function<std::string()> provider) {
    // Replaces the earlier hook. An empty function makes isViewer answer false for each packet.
    viewerUidProvider() = std::move(provider);
}

void KXUserLevelTool::setFansTitleProvider(std::function<std::string()> provider) {
    fansTitleProvider() = std::move(provider);
}
