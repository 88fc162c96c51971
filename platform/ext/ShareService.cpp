/*
 * Shares are answered from two maps under one mutex: registered app keys decide whether a platform
 * can be used, and preset results decide how the share ends. Each share is recorded with its
 * result before the completion is posted to the main loop, so the record exists by the time the
 * caller hears back.
 */
#include "platform/ext/ShareService.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

namespace ext {

const char* sharePlatformName(SharePlatform platform) {
    switch (platform) {
        case SharePlatform::QQ: return "qq";
        case SharePlatform::QZone: return "qzone";
        case SharePlatform::WeChatSession: return "wechat";
        case SharePlatform::WeChatTimeline: return "wechat_timeline";
        case SharePlatform::Weibo: return "weibo";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new one lacks a case.
    return "unknown";
}

ShareService& ShareService::shared() {
    static ShareService service;
    return service;
}

void ShareService::registerApp(SharePlatform platform, const std::string& appKey) {
    std::lock_guard<std::mutex> lock(mutex_);
    appKeys_[platform] = appKey;
}

bool ShareService::isRegistered(SharePlatform platform) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appKeys_.count(platform) != 0;
}

bool ShareService::isInstalled(SharePlatform platform) const { return isRegistered(platform); }

void ShareService::share(SharePlatform platform, const ShareContent& content, Completion completion) {
    ShareResult result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Registration wins over a preset result: with Cancelled set for Weibo but no registerApp,
        // the answer is NotInstalled.
        if (!appKeys_.count(platform)) {
            result = ShareResult::NotInstalled;
        } else {
            auto it = results_.find(platform);
            result = it == results_.end() ? ShareResult::Success : it->second;
        }
        records_.push_back({platform, content, result});
    }
    // The lock has ended here, so a completion may call back into this service.
    base::logf(base::LogLevel::Info, "share to %s: %s", sharePlatformName(platform), content.url.c_str());
    if (completion) {
        base::dispatchMain([completion = std::move(completion), result] { completion(result); });
    }
}

void ShareService::setResult(SharePlatform platform, ShareResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[platform] = result;
}

std::vector<ShareRecord> ShareService::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

void ShareService::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    appKeys_.clear();
    results_.clear();
    records_.clear();
}

}  // namespace ext
