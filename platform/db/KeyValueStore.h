#pragma once
// Tables of key -> JSON value with the time each value was stored. Tables are created when
// first used. Table names become part of SQL (they cannot be bound), so only
// [A-Za-z0-9_]+ names are accepted; keys and values are always bound. One thread at a time.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/db/Database.h"

namespace db {

class KeyValueStore {
public:
    struct Item {
        std::string key;
        Json::Value value;
        int64_t timeMs = 0;  // wall-clock milliseconds since 1970 when stored
    };

    // nowMs gives the stored time (default: the wall clock); tests pass their own.
    explicit KeyValueStore(std::function<int64_t()> nowMs = nullptr);

    bool open(const std::string& path);
    void close();
    bool isOpen() const { return db_.isOpen(); }
    Database& database() { return db_; }

    static bool isValidTableName(const std::string& table);

    // False on an invalid table name or a database error.
    bool createTable(const std::string& table);
    bool put(const std::string& table, const std::string& key, const Json::Value& value);
    // nullopt when absent (or the stored text is damaged).
    std::optional<Json::Value> get(const std::string& table, const std::string& key);
    std::optional<Item> getWithTime(const std::string& table, const std::string& key);
    bool remove(const std::string& table, const std::string& key);
    // Keys in key order.
    std::vector<std::string> keys(const std::string& table);
    std::vector<Item> items(const std::string& table);
    bool clear(const std::string& table);

private:
    bool ensureTable(const std::string& table);
    static std::optional<Item> readRow(Statement& s, const std::string& table);

    Database db_;
    std::function<int64_t()> nowMs_;
    std::set<std::string> knownTables_;
};

}  // namespace db
