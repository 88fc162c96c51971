#pragma once
// Sharing the open room to QQ, WeChat and Weibo: the link is the web host followed by the
// room's url, the text is its title.
#include <functional>
#include <string>

#include "platform/ext/ShareService.h"

struct KXShareConfig {
    std::string url;    // web host + room url
    std::string title;  // the room's title
    std::string text;   // the share text
};

class KXShareManager {
public:
    static KXShareManager& sharedManager();

    // Start-up: registers the share services with their app keys from the settings file.
    void registerServices();
    // The open room's share link and text (room url and title as the room information has them).
    KXShareConfig shareConfig(const std::string& roomUrl, const std::string& roomTitle) const;
    // Shares the room; completion on the main loop.
    void shareRoom(ext::SharePlatform platform, const std::string& roomUrl, const std::string& roomTitle,
                   std::function<void(ext::ShareResult)> completion);
};
