#pragma once
// Views waiting to be reused, by identifier, and the factories registered for them.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

template <class V> class ReusePool {
public:
    using Factory = std::function<std::shared_ptr<V>(const std::string& reuseId)>;
    void registerFactory(const std::string& id, Factory f) { factories_[id] = std::move(f); }
    bool isRegistered(const std::string& id) const { return factories_.count(id) > 0; }
    void enqueue(const std::string& id, std::shared_ptr<V> v) { pool_[id].push_back(std::move(v)); }
    // A waiting view, else a new one from the factory, else null.
    std::shared_ptr<V> dequeue(const std::string& id, bool* reused = nullptr) {
        auto& list = pool_[id];
        if (!list.empty()) {
            auto v = list.back();
            list.pop_back();
            if (reused) *reused = true;
            return v;
        }
        if (reused) *reused = false;
        auto it = factories_.find(id);
        return it == factories_.end() ? nullptr : it->second(id);
    }
    size_t waiting(const std::string& id) const {
        auto it = pool_.find(id);
        return it == pool_.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<V>>> pool_;
};

}  // namespace ui
