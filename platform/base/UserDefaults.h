#pragma once
// Small persisted settings: one JSON object in a file under the documents folder. Every change
// is written at once through an atomic replace, so a crash keeps the last complete state.
#include <mutex>
#include <string>

#include <json/value.h>

namespace base {

class UserDefaults {
public:
    enum class LoadState { Missing, Loaded, Corrupt };

    // Backed by documentsDir()/"defaults.json"; follows KORVEL_HOME when it changes (tests).
    static UserDefaults& standard();
    explicit UserDefaults(std::string path);

    Json::Value objectForKey(const std::string& key) const;  // null when absent
    std::string stringForKey(const std::string& key) const;   // "" unless a string
    bool boolForKey(const std::string& key) const;            // false unless bool or number
    int64_t integerForKey(const std::string& key) const;      // 0 unless a number
    double doubleForKey(const std::string& key) const;        // 0 unless a number
    bool contains(const std::string& key) const;

    // A null value removes the key. Returns false when the file could not be written.
    bool setObject(const std::string& key, const Json::Value& value);
    bool removeObjectForKey(const std::string& key);
    // Writes the current state again (already done after each change).
    bool synchronize();

    const std::string& path() const { return path_; }
    // How the file looked when loaded. A file that did not parse as a JSON object is moved
    // aside to path + ".corrupt" and the defaults start empty.
    LoadState loadState() const { return loadState_; }

private:
    void load();
    bool save();

    mutable std::mutex mutex_;
    std::string path_;
    Json::Value values_;
    LoadState loadState_ = LoadState::Missing;
};

}  // namespace base
