/*
 * Turns a room's url and title into a share link with texts and hands them to the share service.
 * The app keys and the web host both come from KXAppConfig, and the manager keeps no state of its
 * own. shareRoom builds its content through shareConfig, so both give the same link for the same
 * room.
 */
#include "app/share/KXShareManager.h"

#include "app/ui/KXAppConfig.h"

KXShareManager& KXShareManager::sharedManager() {
    static KXShareManager manager;
    return manager;
}

void KXShareManager::registerServices() {
    KXAppConfig& config = KXAppConfig::shared();
    auto& service = ext::ShareService::shared();
    service.registerApp(ext::SharePlatform::QQ, config.string("share.qqAppId", "standin-qq"));
    // QZone is registered with the same setting as QQ, and the two WeChat targets share one as
    // well.
    service.registerApp(ext::SharePlatform::QZone, config.string("share.qqAppId", "standin-qq"));
    service.registerApp(ext::SharePlatform::WeChatSession, config.string("share.wechatAppId", "standin-wechat"));
    service.registerApp(ext::SharePlatform::WeChatTimeline, config.string("share.wechatAppId", "standin-wechat"));
    service.registerApp(ext::SharePlatform::Weibo, config.string("share.weiboAppKey", "standin-weibo"));
}

KXShareConfig KXShareManager::shareConfig(const std::string& roomUrl, const std::string& roomTitle) const {
    std::string web = KXAppConfig::shared().webBase();
    // Works on a copy because its leading slash may be cut: "host/" and "/room/5" give
    // "host/room/5".
    std::string path = roomUrl;
    // One slash between host and path, whichever side carries it.
    if (!web.empty() && web.back() == '/' && !path.empty() && path.front() == '/') path.erase(path.begin());
    KXShareConfig config;
    config.url = web + path;
    config.title = roomTitle;
    config.text = roomTitle;
    return config;
}

void KXShareManager::shareRoom(ext::SharePlatform platform, const std::string& roomUrl, const std::string& roomTitle,
                               std::function<void(ext::ShareResult)> completion) {
    KXShareConfig config = shareConfig(roomUrl, roomTitle);
    ext::ShareService::shared().share(platform, {config.title, config.text, config.url, ""}, std::move(completion));
}
