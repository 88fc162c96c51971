/*
 * Keeps the settings as one JSON object in memory and rewrites the whole file on each change. The
 * constructor fills values_ through load(), and the getters then answer from memory. setObject()
 * changes the object and saves it under one lock, so files are written in the order of the
 * changes. load() and save() take no lock themselves: the first runs during construction, the
 * second relies on its caller holding mutex_.
 */
#include "platform/base/UserDefaults.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace base {

UserDefaults& UserDefaults::standard() {
    static std::mutex m;
    static std::unique_ptr<UserDefaults> current;
    std::lock_guard<std::mutex> lock(m);
    std::string path = joinPath(documentsDir(), "defaults.json");
    // Earlier instances stay alive: callers may hold references to them.
    static std::vector<std::unique_ptr<UserDefaults>> retired;
    // The path is worked out on each call, so a changed documents folder shows up here. Returning
    // to an earlier folder reads its file afresh; the retired instance is not reused.
    if (!current || current->path() != path) {
        if (current) retired.push_back(std::move(current));
        current = std::make_unique<UserDefaults>(path);
    }
    return *current;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)), values_(Json::objectValue) { load(); }

void UserDefaults::load() {
    // A temp file left by a crash mid-write is never the truth: the rename did not happen.
    removeFile(path_ + ".tmp");
    auto text = readFile(path_);
    if (!text) {
        loadState_ = LoadState::Missing;
        return;
    }
    Json::Value parsed;
    std::string error;
    // Valid JSON that is not an object, such as [1], also counts as corrupt, because lookups need
    // named members. values_ then stays the empty object set by the constructor.
    if (parseJson(*text, parsed, &error) && parsed.isObject()) {
        values_ = std::move(parsed);
        loadState_ = LoadState::Loaded;
        return;
    }
    loadState_ = LoadState::Corrupt;
    std::string aside = path_ + ".corrupt";
    log(LogLevel::Error, "defaults file " + path_ + " is damaged; starting empty, kept as " + aside);
    // Moving the file away keeps the next save() from overwriting the damaged contents.
    std::rename(path_.c_str(), aside.c_str());
}

bool UserDefaults::save() { return writeFileAtomic(path_, toStyledJsonString(values_)); }

Json::Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* v = values_.find(key.data(), key.data() + key.size());
    // The copy is made under the lock, so the caller can go on using it while another thread
    // changes the settings.
    return v ? *v : Json::Value();
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    Json::Value v = objectForKey(key);
    return v.isString() ? v.asString() : std::string();
}

bool UserDefaults::boolForKey(const std::string& key) const {
    Json::Value v = objectForKey(key);
    if (v.isBool()) return v.asBool();
    if (v.isNumeric()) return v.asDouble() != 0;
    return false;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    Json::Value v = objectForKey(key);
    if (v.isInt64()) return v.asInt64();
    // Fractions are cut toward zero: 2.7 gives 2 and -2.7 gives -2. The limits sit just inside the
    // int64_t range, since casting a double beyond it is undefined; 1e19 gives 0.
    if (v.isDouble() && v.asDouble() >= -9.2e18 && v.asDouble() <= 9.2e18) return static_cast<int64_t>(v.asDouble());
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    Json::Value v = objectForKey(key);
    return v.isNumeric() ? v.asDouble() : 0.0;
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.isMember(key);
}

bool UserDefaults::setObject(const std::string& key, const Json::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing instead of storing null keeps contains() false for a key set to null.
    if (value.isNull()) values_.removeMember(key);
    else values_[key] = value;
    // When the write fails, the change stays in memory and goes out with the next save that
    // succeeds.
    return save();
}

bool UserDefaults::removeObjectForKey(const std::string& key) { return setObject(key, Json::Value()); }

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return save();
}

}  // namespace base
