#pragma once
// Network reachability stand-in: the status is set by tests and the demo (default Wi-Fi, or
// env KORVEL_REACHABILITY = wifi | cellular | none at first use). A change posts
// kReachabilityChangedNotification through base::NotificationCenter::defaultCenter() for
// every started notifier, with the Reachability* as object and {"status": int} as user info.
#include <memory>
#include <string>

namespace io {

constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    enum class Status { NotReachable = 0, ViaWiFi = 1, ViaWWAN = 2 };

    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& host);
    ~Reachability();

    Status currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != Status::NotReachable; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == Status::ViaWiFi; }
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == Status::ViaWWAN; }

    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const { return notifying_; }
    const std::string& hostName() const { return host_; }

    // The simulated network; posts the change to started notifiers (synchronously on the
    // main thread, through the main loop from other threads). No post when it is unchanged.
    static void setStatus(Status status);
    static Status status();
    static const char* statusName(Status status);  // "wifi", "cellular", "none"

    explicit Reachability(std::string host);  // use the factories

private:
    std::string host_;
    bool notifying_ = false;
};

}  // namespace io
