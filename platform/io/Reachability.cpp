/*
 * Keeps one network status for the whole process in an atomic, and a mutex-guarded list of weak
 * pointers to the started notifiers. setStatus swaps the value and, if it changed, has postChange
 * tell the live notifiers on the main thread. Objects hold no status of their own, so the host
 * name has no effect on what they report.
 */
#include "platform/io/Reachability.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"

namespace io {

namespace {
Reachability::Status initialStatus() {
    const char* env = std::getenv("KORVEL_REACHABILITY");
    if (env && std::strcmp(env, "none") == 0) return Reachability::Status::NotReachable;
    if (env && std::strcmp(env, "cellular") == 0) return Reachability::Status::ViaWWAN;
    // Unset, "wifi" and unknown values all end here.
    return Reachability::Status::ViaWiFi;
}

std::atomic<int>& current() {
    // The environment is read once, at first use; later changes to it have no effect.
    static std::atomic<int> status{int(initialStatus())};
    return status;
}

struct Notifiers {
    std::mutex mutex;
    std::vector<std::weak_ptr<Reachability>> list;
};
Notifiers& notifiers() {
    static Notifiers n;
    return n;
}

void postChange(Reachability::Status status) {
    // Strong references are taken under the lock, but posting waits until it is released, since an
    // observer may call startNotifier or stopNotifier, which lock the same mutex.
    std::vector<std::shared_ptr<Reachability>> targets;
    {
        auto& n = notifiers();
        std::lock_guard<std::mutex> lock(n.mutex);
        for (auto& weak : n.list) {
            if (auto r = weak.lock()) targets.push_back(r);
        }
    }
    Json::Value info(Json::objectValue);
    info["status"] = int(status);
    for (auto& r : targets) {
        // Checked again, because an observer called earlier in this loop may have stopped r.
        if (r->isNotifying())
            base::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, info, r.get());
    }
}
}  // namespace

Reachability::Reachability(std::string host) : host_(std::move(host)) {}

Reachability::~Reachability() {
    auto& n = notifiers();
    std::lock_guard<std::mutex> lock(n.mutex);
    // Weak pointers to this object have expired by now, so this removes its own entry too.
    n.list.erase(std::remove_if(n.list.begin(), n.list.end(), [](auto& w) { return w.expired(); }), n.list.end());
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::make_shared<Reachability>("");
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& host) {
    return std::make_shared<Reachability>(host);
}

Reachability::Status Reachability::currentReachabilityStatus() const { return status(); }

bool Reachability::startNotifier() {
    if (notifying_) return true;
    notifying_ = true;
    auto& n = notifiers();
    std::lock_guard<std::mutex> lock(n.mutex);
    // Needs an object owned by a shared_ptr, as the factories make it; otherwise the stored
    // pointer is empty.
    n.list.push_back(weak_from_this());
    return true;
}

void Reachability::stopNotifier() {
    if (!notifying_) return;
    notifying_ = false;
    auto& n = notifiers();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.list.erase(std::remove_if(n.list.begin(), n.list.end(),
                                [this](auto& w) {
                                    auto r = w.lock();
                                    return !r || r.get() == this;
                                }),
                 n.list.end());
}

void Reachability::setStatus(Status status) {
    // exchange returns the old value in one atomic step, so two threads that set the same new
    // status cause one post.
    if (current().exchange(int(status)) == int(status)) return;
    if (base::isMainThread()) {
        postChange(status);
    } else {
        base::dispatchMain([status] { postChange(status); });
    }
}

Reachability::Status Reachability::status() { return Status(current().load()); }

const char* Reachability::statusName(Status status) {
    switch (status) {
        case Status::NotReachable: return "none";
        case Status::ViaWiFi: return "wifi";
        case Status::ViaWWAN: return "cellular";
    }
    return "none";
}

}  // namespace io
