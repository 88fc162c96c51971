#include "app/store/KXSearchHistoryTool.h"

#include <algorithm>
#include <memory>

#include "platform/base/Files.h"
#include "platform/base/KeyedArchiver.h"
#include "platform/base/Log.h"

std::string KXSearchHistoryTool::defaultPath() {
    return base::joinPath(base::joinPath(base::documentsDir(), "KXIOSApp"), "KXSearchHistory.data");
}

KXSearchHistoryTool& KXSearchHistoryTool::sharedKXSearchHistoryTool() {
    // Reopened when the documents folder changes (each test has its own), as the database is.
    static std::mutex mutex;
    static std::unique_ptr<KXSearchHistoryTool> shared;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string path = defaultPath();
    if (!shared || shared->path() != path) shared = std::make_unique<KXSearchHistoryTool>(path);
    return *shared;
}

KXSearchHistoryTool::KXSearchHistoryTool(std::string path) : path_(std::move(path)) {
    auto archived = base::KeyedArchiver::unarchiveObjectWithFile(path_);
    if (!archived || !archived->isArray()) return;
    for (const auto& item : *archived) {
        if (item.isString() && !item.asString().empty() && items_.size() < kMaxItems) items_.push_back(item.asString());
    }
}

std::vector<std::string> KXSearchHistoryTool::historys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

void KXSearchHistoryTool::saveHistoryWithWord(const std::string& word) {
    if (word.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    items_.erase(std::remove(items_.begin(), items_.end(), word), items_.end());
    items_.insert(items_.begin(), word);
    if (items_.size() > kMaxItems) items_.resize(kMaxItems);
    write();
}

void KXSearchHistoryTool::deleteHistoryWithWord(const std::string& word) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(items_.begin(), items_.end(), word);
    if (it == items_.end()) return;
    items_.erase(it);
    write();
}

void KXSearchHistoryTool::clearHistorys() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    write();
}

void KXSearchHistoryTool::write() {
    Json::Value array(Json::arrayValue);
    for (const auto& item : items_) array.append(item);
    if (!base::KeyedArchiver::archiveRootObject(array, path_)) {
        base::log(base::LogLevel::Warning, "search history: cannot write " + path_);
    }
}
