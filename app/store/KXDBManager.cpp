/*
 * Wraps one key-value store with a mutex and builds a reply cache and dated marks on top of it.
 * The public table calls take the lock themselves, and the higher-level methods go through them
 * without holding it, because the mutex is not recursive. The marks are written with formatTime
 * and read back with parseTime, so the two formats must stay in step.
 */
#include "app/store/KXDBManager.h"

#include <cstdio>

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/ModelMap.h"

KXDBManager& KXDBManager::sharedKXDBManager() {
    static std::mutex mutex;
    static std::unique_ptr<KXDBManager> shared;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string path = base::joinPath(base::joinPath(base::documentsDir(), "KXIOSApp"), "kx_database.sqlite");
    // A changed documents path replaces the manager and destroys the old one. Callers should
    // therefore fetch the reference when they need it and not keep it.
    if (!shared || shared->path() != path) shared = std::make_unique<KXDBManager>(path);
    return *shared;
}

KXDBManager::KXDBManager(const std::string& path) : path_(path) {
    // The path must contain a '/': everything before the last one is created as the folder.
    base::makeDirs(path.substr(0, path.find_last_of('/')));
    if (!store_.open(path)) base::log(base::LogLevel::Error, "local storage: cannot open " + path);
}

bool KXDBManager::putObject(const std::string& table, const std::string& id, const Json::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_.put(table, id, value);
}

std::optional<Json::Value> KXDBManager::getObject(const std::string& table, const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_.get(table, id);
}

bool KXDBManager::removeObject(const std::string& table, const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_.remove(table, id);
}

bool KXDBManager::putCache(const std::string& path, const Json::Value& reply) {
    // An error reply replayed from the cache would look like a success to the next caller.
    int64_t code = -1;
    // The object check comes first because a JSON value of another type cannot be indexed by name.
    // Starting code at -1 keeps an unread code from passing as 0.
    if (!reply.isObject() || !base::jsonToInt64(reply["code"], code) || code != 0) return false;
    return putObject(kCacheTable, path, reply);
}

std::optional<Json::Value> KXDBManager::getCache(const std::string& path) { return getObject(kCacheTable, path); }

bool KXDBManager::clearCache() {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_.clear(kCacheTable);
}

void KXDBManager::setNow(std::function<std::time_t()> now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = std::move(now);
}

std::time_t KXDBManager::now() const {
    std::function<std::time_t()> clock;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The clock is copied under the lock and called outside it, so a clock that itself uses
        // this manager does not deadlock.
        clock = now_;
    }
    return clock ? clock() : std::time(nullptr);
}

std::string KXDBManager::formatTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::optional<std::time_t> KXDBManager::parseTime(const std::string& text) {
    std::tm t{};
    char tail = 0;
    // The extra %c detects trailing text: "2024-01-05 10:00:00" fills six fields, while one more
    // character fills a seventh and is rejected.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec, &tail) != 6) {
        return std::nullopt;
    }
    if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0, so 2024-01 becomes 124 and 0. The -1 lets
    // mktime work out whether summer time applies.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    std::time_t result = mktime(&t);
    if (result == static_cast<std::time_t>(-1)) return std::nullopt;
    return result;
}

int64_t KXDBManager::calendarDaysBetween(std::time_t from, std::time_t to) {
    if (to < from) return -calendarDaysBetween(to, from);
    // Start from the 24-hour estimate, then step by calendar days (local time, so a day
    // across a clock change still counts as one).
    std::tm base{};
    localtime_r(&from, &base);
    auto addDays = [&](int64_t days) {
        std::tm t = base;
        t.tm_mday += static_cast<int>(days);
        t.tm_isdst = -1;
        return mktime(&t);
    };
    // From 1 January 10:00 to 4 January 09:00 is 71 hours, so 2 days. Across a 23-hour day the
    // estimate is 0, and the second loop raises it to 1.
    int64_t days = (to - from) / 86400;
    while (days > 0 && addDays(days) > to) --days;
    while (addDays(days + 1) <= to) ++days;
    return days;
}

bool KXDBManager::lastData(bool flag) {
    auto record = getObject(flag ? "comment_table" : "gift_table", flag ? "comment_id" : "gift_id");
    if (!record) return false;
    std::string time;
    base::mapString(*record, "time", time);
    auto then = parseTime(time);
    if (!then) return false;
    // More than 2 means at least 3: a mark from 1 January 10:00 counts from 4 January 10:00 on. No
    // record or an unreadable time gives false.
    return calendarDaysBetween(*then, now()) > 2;
}

bool KXDBManager::putMark(const char* table, const char* id, const Json::Value& record) {
    // A record that is not an object is replaced by an empty one, and a "time" supplied by the
    // caller is overwritten.
    Json::Value value = record.isObject() ? record : Json::Value(Json::objectValue);
    value["time"] = formatTime(now());
    return putObject(table, id, value);
}

bool KXDBManager::putComment(const Json::Value& record) { return putMark("comment_table", "comment_id", record); }
bool KXDBManager::putGift(const Json::Value& record) { return putMark("gift_table", "gift_id", record); }
