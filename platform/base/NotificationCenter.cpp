/*
 * Keeps a list of observers and calls the matching ones, in order of registration, on the thread
 * that posts. The mutex guards the list and the id counter but is not held while handlers run, so
 * a handler may post, add or remove. post works on a snapshot of shared pointers, and removal
 * clears each observer's alive flag so that a snapshot taken earlier skips it.
 */
#include "platform/base/NotificationCenter.h"

#include <algorithm>
#include <exception>

#include "platform/base/Log.h"

namespace base {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, Handler handler,
                                                               const void* owner) {
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->owner = owner;
    observer->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(mutex_);
    observer->id = nextId_++;
    observers_.push_back(observer);
    return observer->id;
}

void NotificationCenter::removeIf(const std::function<bool(const Observer&)>& match) {
    // Declared before the lock so that it is destroyed after it: freeing a handler may run
    // destructors of captured objects, and one that calls back into this center would otherwise
    // deadlock.
    std::vector<std::shared_ptr<Observer>> removed;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    // A stable partition keeps the remaining observers in their order, which is the order of
    // calls.
    auto keep = std::stable_partition(observers_.begin(), observers_.end(),
                                      [&](const std::shared_ptr<Observer>& o) { return !match(*o); });
    for (auto it = keep; it != observers_.end(); ++it) {
        (*it)->alive = false;
        removed.push_back(*it);
    }
    observers_.erase(keep, observers_.end());
}

void NotificationCenter::removeObserver(ObserverId id) {
    removeIf([id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::removeObserver(const void* owner) {
    // Null is the default owner, so matching it would remove all the observers registered without
    // one.
    if (!owner) return;
    removeIf([owner](const Observer& o) { return o.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    if (!owner) return;
    removeIf([owner, &name](const Observer& o) { return o.owner == owner && o.name == name; });
}

void NotificationCenter::post(const std::string& name, const Json::Value& userInfo, std::any object) {
    post(Notification{name, std::move(object), userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& o : observers_)
            if (o->name.empty() || o->name == notification.name) targets.push_back(o);
    }
    // The snapshot's shared pointers keep a handler alive even when it removes itself while
    // running. Removal from another thread does not wait for a call already under way.
    for (const auto& o : targets) {
        if (!o->alive) continue;  // removed by an earlier observer of this post
        // Caught per observer, so one that throws does not keep the rest from hearing the
        // notification.
        try {
            o->handler(notification);
        } catch (const std::exception& e) {
            log(LogLevel::Error, "notification " + notification.name + ": observer threw: " + e.what());
        } catch (...) {
            log(LogLevel::Error, "notification " + notification.name + ": observer threw");
        }
    }
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
}

}  // namespace base
