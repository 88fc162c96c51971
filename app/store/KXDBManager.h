#pragma once
// The app's local storage: key-value tables (user, settings, ...) and the disk cache of API
// replies by request path, in one SQLite file in the documents folder.
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <json/value.h>

#include "platform/db/KeyValueStore.h"

class KXDBManager {
public:
    static constexpr const char* kUserTable = "user_table";
    static constexpr const char* kCacheTable = "kx_http_cache";

    // The shared manager on documents folder + "/KXIOSApp/kx_database.sqlite". When the
    // documents folder changes (a test's KORVEL_HOME) the file is reopened there.
    static KXDBManager& sharedKXDBManager();

    explicit KXDBManager(const std::string& path);

    // --- key-value tables (table names are fixed texts of the app) ---
    bool putObject(const std::string& table, const std::string& id, const Json::Value& value);
    std::optional<Json::Value> getObject(const std::string& table, const std::string& id);
    bool removeObject(const std::string& table, const std::string& id);

    // --- disk cache by request path ---
    // Stores the reply only when it is a JSON object whose "code" is 0; true when stored.
    bool putCache(const std::string& path, const Json::Value& reply);
    std::optional<Json::Value> getCache(const std::string& path);
    bool clearCache();

    // Comment/gift marks: flag true reads "comment_id" in "comment_table", false "gift_id" in
    // "gift_table". True when the record exists and its "time" ("yyyy-MM-dd HH:mm:ss", local)
    // lies more than 2 whole calendar days before now.
    bool lastData(bool flag);
    // Write those records with the current time (kept for completeness; nothing calls them).
    bool putComment(const Json::Value& record = Json::Value(Json::objectValue));
    bool putGift(const Json::Value& record = Json::Value(Json::objectValue));

    // The clock for the time stamps above (tests); null restores the wall clock.
    void setNow(std::function<std::time_t()> now);

    // Whole calendar days from one local time to another (negative when to is earlier).
    static int64_t calendarDaysBetween(std::time_t from, std::time_t to);
    static std::string formatTime(std::time_t t);  // "yyyy-MM-dd HH:mm:ss", local
    static std::optional<std::time_t> parseTime(const std::string& text);

    const std::string& path() const { return path_; }

private:
    bool putMark(const char* table, const char* id, const Json::Value& record);
    std::time_t now() const;

    mutable std::mutex mutex_;
    std::string path_;
    db::KeyValueStore store_;
    std::function<std::time_t()> now_;
};
