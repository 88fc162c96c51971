/*
 * Push state is kept in one process-wide object: pending local payloads, two flags and a log of
 * call names, all read and written under the same mutex. Cancelling, starting and registering add
 * to the log, while scheduling only grows the payload list. Registration sets its flag whether or
 * not start has run, and that flag alone decides what the device token is.
 */
#include "platform/ext/Push.h"

namespace ext {

Push& Push::shared() {
    static Push push;
    return push;
}

void Push::cancelAllLocalNotifications() {
    std::lock_guard<std::mutex> lock(mutex_);
    local_.clear();
    calls_.push_back("cancelLocal");
}

void Push::scheduleLocalNotification(const Json::Value& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    local_.push_back(payload);
}

size_t Push::pendingLocalNotificationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return local_.size();
}

void Push::start(const std::string& /*appKey*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    calls_.push_back("start");
}

bool Push::isStarted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

void Push::registerForRemoteNotifications() {
    std::lock_guard<std::mutex> lock(mutex_);
    registered_ = true;
    calls_.push_back("register");
}

bool Push::isRegisteredForRemoteNotifications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
}

std::string Push::deviceToken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_ ? "standin-device" : "";
}

std::vector<std::string> Push::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Registration goes too, so deviceToken is empty again until the next register call.
void Push::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    local_.clear();
    started_ = false;
    registered_ = false;
    calls_.clear();
}

}  // namespace ext
