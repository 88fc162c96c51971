/*
 * Reads a room's three encoded texts from JSON and stores each through its setter. The stream
 * configuration and video levels are decoded when set, while the server text stays encoded until
 * getIPPort asks for its list. All three go through decodeDocument, whose null result marks a
 * document that can't be used.
 */
#include "room/KXRoomFlashvars.h"

#include "app/ui/CommonFunc.h"
#include "app/ui/KXString.h"
#include "platform/base/Json.h"
#include "platform/base/ModelMap.h"
#include "room/KXPlayEnvironment.h"

std::shared_ptr<KXRoomFlashvars> KXRoomFlashvars::fromJson(const Json::Value& json) {
    if (!json.isObject()) return nullptr;
    auto flashvars = std::make_shared<KXRoomFlashvars>();
    std::string text;
    if (base::mapString(json, "cdns", text)) flashvars->setCdns(text);
    if (base::mapString(json, "Servers", text)) flashvars->setServers(text);
    if (base::mapString(json, "VideoLevels", text)) flashvars->setVideoLevels(text);
    return flashvars;
}

Json::Value KXRoomFlashvars::decodeDocument(const std::string& base64) {
    auto bytes = CommonFunc::base64Decode(base64);
    if (!bytes || bytes->empty()) return Json::Value();
    Json::Value value;
    if (!base::parseJson(*bytes, value)) return Json::Value();
    return value;
}

void KXRoomFlashvars::setCdns(const std::string& text) {
    cdns_ = text;
    if (KX::isEmpty(text)) {
        cdnsConfig_ = nullptr;
        return;
    }
    cdnsConfig_ = KXCdnsConfig::fromJson(decodeDocument(text));
}

void KXRoomFlashvars::setVideoLevels(const std::string& text) {
    videoLevels_ = text;
    // Every early return below leaves the empty string set here, which differs from the unset
    // optional of an object that was never given video levels.
    hlsUrl_ = std::string();
    Json::Value doc = decodeDocument(text);
    if (!doc.isObject()) return;
    const Json::Value& levels = doc["mulrateHls"];
    if (!levels.isArray() || levels.empty()) return;
    // Only the first level is used: element 0 names the line and element 2 is the path. With ["a",
    // 0, "p"] and a host entry "a" whose hls is "H", the result is "H/p".
    const Json::Value& first = levels[0];
    if (!first.isArray() || first.size() < 3 || !first[0].isString()) return;
    std::string path;
    if (!base::jsonToString(first[2], path)) return;
    // A line missing from the host table has no base URL: the room then has no HLS address.
    Json::Value hosts = KXPlayEnvironment::current().hostHlsConfig();
    if (!hosts.isObject()) return;
    const Json::Value& line = hosts[first[0].asString()];
    if (!line.isObject() || !line["hls"].isString() || line["hls"].asString().empty()) return;
    hlsUrl_ = line["hls"].asString() + "/" + path;
}

Json::Value KXRoomFlashvars::getIPPort() const {
    if (KX::isEmpty(servers_)) return Json::Value();
    Json::Value doc = decodeDocument(servers_);
    if (!doc.isObject() || !doc.isMember("list")) return Json::Value();
    return doc["list"];
}
