#pragma once
// The room's encoded configuration: three Base64 JSON documents (stream configuration,
// chat-server list, HLS video levels). Setting the stream configuration or the video levels
// decodes them at once; decoding never fails loudly.
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "room/KXCdnsConfig.h"

class KXRoomFlashvars {
public:
    static std::shared_ptr<KXRoomFlashvars> fromJson(const Json::Value& json);

    const std::string& cdns() const { return cdns_; }
    // Stores the text and derives cdnsConfig (null for an empty or undecodable text).
    void setCdns(const std::string& text);
    const std::string& Servers() const { return servers_; }
    void setServers(const std::string& text) { servers_ = text; }
    const std::string& VideoLevels() const { return videoLevels_; }
    // Stores the text and derives hlsUrl ("" when no HLS level can be read).
    void setVideoLevels(const std::string& text);

    // Nothing until VideoLevels is set.
    const std::optional<std::string>& hlsUrl() const { return hlsUrl_; }
    void setHlsUrl(std::optional<std::string> url) { hlsUrl_ = std::move(url); }
    const std::shared_ptr<KXCdnsConfig>& cdnsConfig() const { return cdnsConfig_; }
    void setCdnsConfig(std::shared_ptr<KXCdnsConfig> config) { cdnsConfig_ = std::move(config); }

    // The chat-server list under "list" of the decoded Servers document, whatever its type;
    // null when Servers is empty, undecodable or has no "list". Decoded afresh each call.
    Json::Value getIPPort() const;

    // Base64 text -> JSON value (any top-level value); null on any error.
    static Json::Value decodeDocument(const std::string& base64);

private:
    std::string cdns_;
    std::string servers_;
    std::string videoLevels_;
    std::optional<std::string> hlsUrl_;
    std::shared_ptr<KXCdnsConfig> cdnsConfig_;
};
