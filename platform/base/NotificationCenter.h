#pragma once
// In-process notifications by name. Observers run synchronously on the posting thread; adding
// or removing observers (even from inside an observer) during a post is safe: a removed
// observer is not called again, one added during a post first hears the next post.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace base {

struct Notification {
    std::string name;
    std::any object;
    Json::Value userInfo;
};

class NotificationCenter {
public:
    using ObserverId = uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification. owner groups observers for removeObserver(owner).
    ObserverId addObserver(const std::string& name, Handler handler, const void* owner = nullptr);
    void removeObserver(ObserverId id);
    // Removes every observer registered with this owner (all names).
    void removeObserver(const void* owner);
    // Removes this owner's observers of one name.
    void removeObserver(const void* owner, const std::string& name);

    void post(const std::string& name, const Json::Value& userInfo = Json::Value(), std::any object = {});
    void post(const Notification& notification);

    size_t observerCount() const;

private:
    struct Observer {
        ObserverId id;
        std::string name;
        const void* owner;
        Handler handler;
        std::atomic<bool> alive{true};
    };
    void removeIf(const std::function<bool(const Observer&)>& match);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    ObserverId nextId_ = 1;
};

}  // namespace base
