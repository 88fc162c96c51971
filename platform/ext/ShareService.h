#pragma once
// Stand-in for the social share services (QQ, WeChat, Weibo): same calls and results as the
// real ones, but nothing leaves the machine; every share is recorded so tests can read it.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ext {

enum class SharePlatform { QQ, QZone, WeChatSession, WeChatTimeline, Weibo };

const char* sharePlatformName(SharePlatform platform);

struct ShareContent {
    std::string title;
    std::string text;
    std::string url;
    std::string imageUrl;
};

enum class ShareResult { Success, Cancelled, Failed, NotInstalled };

struct ShareRecord {
    SharePlatform platform;
    ShareContent content;
    ShareResult result;
};

class ShareService {
public:
    using Completion = std::function<void(ShareResult)>;

    static ShareService& shared();

    // Start-up configuration of one service (the app key the service gave us).
    void registerApp(SharePlatform platform, const std::string& appKey);
    bool isRegistered(SharePlatform platform) const;
    // A service that was not registered answers NotInstalled.
    bool isInstalled(SharePlatform platform) const;

    // Shares content; completion runs on the main loop with the result.
    void share(SharePlatform platform, const ShareContent& content, Completion completion);

    // --- for tests ---
    // The answer of the next shares to this service (default Success).
    void setResult(SharePlatform platform, ShareResult result);
    std::vector<ShareRecord> records() const;
    void reset();

private:
    mutable std::mutex mutex_;
    std::map<SharePlatform, std::string> appKeys_;
    std::map<SharePlatform, ShareResult> results_;
    std::vector<ShareRecord> records_;
};

}  // namespace ext
