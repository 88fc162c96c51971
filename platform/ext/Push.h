#pragma once
// Stand-in for the push service and the platform's local notifications: registration and
// delivery happen in the process; tests hand in remote payloads themselves.
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace ext {

class Push {
public:
    static Push& shared();

    void cancelAllLocalNotifications();
    // A local notification waiting to fire (only its payload is kept).
    void scheduleLocalNotification(const Json::Value& payload);
    size_t pendingLocalNotificationCount() const;

    void start(const std::string& appKey);
    bool isStarted() const;
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;
    // The device token handed out at registration ("" before).
    std::string deviceToken() const;

    // --- for tests ---
    // Every call above, in order ("cancelLocal", "start", "register", ...).
    std::vector<std::string> calls() const;
    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<Json::Value> local_;
    bool started_ = false;
    bool registered_ = false;
    std::vector<std::string> calls_;
};

}  // namespace ext
