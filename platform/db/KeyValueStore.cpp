/*
 * Stores JSON values by string key in SQLite tables that are created on first use. Reads, writes,
 * listings and deletions first pass through ensureTable(), which checks the name before it is
 * joined into SQL; keys and values are bound as parameters. Values are saved as JSON text and
 * parsed again in readRow(), which single and list reads share.
 */
#include "platform/db/KeyValueStore.h"

#include <chrono>

#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace db {
namespace {

// Times are kept in the file and compared across runs, so they come from the system clock, not a
// steady one whose starting point can change. They may step back when the clock is set.
int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Valid names only reach here; quoting keeps names that are SQL keywords working.
std::string quoted(const std::string& table) { return "\"" + table + "\""; }

}  // namespace

KeyValueStore::KeyValueStore(std::function<int64_t()> nowMs)
    : nowMs_(nowMs ? std::move(nowMs) : std::function<int64_t()>(wallClockMs)) {}

bool KeyValueStore::open(const std::string& path) {
    // A name remembered from the previous file would make ensureTable() skip creating that table
    // in the new one.
    knownTables_.clear();
    return db_.open(path);
}

void KeyValueStore::close() {
    knownTables_.clear();
    db_.close();
}

// SQL parameters cannot stand for table names, so the name becomes part of the statement text. The
// permitted characters leave out the double quote, which would end the quoting early: "user_2"
// passes, while "a-b", an empty name and one of 129 characters fail.
bool KeyValueStore::isValidTableName(const std::string& table) {
    if (table.empty() || table.size() > 128) return false;
    for (char c : table) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool KeyValueStore::ensureTable(const std::string& table) {
    if (!isValidTableName(table)) {
        base::log(base::LogLevel::Error, "key-value store: refused table name \"" + table + "\"");
        return false;
    }
    if (knownTables_.count(table)) return true;
    if (!db_.exec("CREATE TABLE IF NOT EXISTS " + quoted(table) +
                  " (id TEXT NOT NULL PRIMARY KEY, json TEXT NOT NULL, createdTime INTEGER NOT NULL);"))
        return false;
    // Remembered only after the statement succeeds, so a failed creation is tried again on the
    // next call.
    knownTables_.insert(table);
    return true;
}

bool KeyValueStore::createTable(const std::string& table) { return ensureTable(table); }

bool KeyValueStore::put(const std::string& table, const std::string& key, const Json::Value& value) {
    if (!ensureTable(table)) return false;
    // Replacing an existing key writes a whole new row, so createdTime holds the time of the
    // latest put(), not the first.
    Statement s = db_.prepare("INSERT OR REPLACE INTO " + quoted(table) + " (id, json, createdTime) VALUES (?, ?, ?);");
    // Parameters count from 1, while the result columns in readRow() count from 0. The chain stops
    // at the first failure, so a partly bound row is never written.
    return s && s.bindText(1, key) && s.bindText(2, base::toJsonString(value)) && s.bindInt64(3, nowMs_()) && s.run();
}

// Expects s to stand on a row with the columns in the order id, json, createdTime; a SELECT that
// feeds it must keep that order.
std::optional<KeyValueStore::Item> KeyValueStore::readRow(Statement& s, const std::string& table) {
    Item item;
    item.key = s.columnText(0);
    item.timeMs = s.columnInt64(2);
    // A damaged row looks absent to get() and is left out of items(), yet keys() still lists it
    // because it reads no values.
    if (!base::parseJson(s.columnText(1), item.value)) {
        base::log(base::LogLevel::Warning, "key-value store: damaged value in " + table + "; ignored");
        return std::nullopt;
    }
    return item;
}

std::optional<KeyValueStore::Item> KeyValueStore::getWithTime(const std::string& table, const std::string& key) {
    if (!ensureTable(table)) return std::nullopt;
    Statement s = db_.prepare("SELECT id, json, createdTime FROM " + quoted(table) + " WHERE id = ?;");
    if (!s || !s.bindText(1, key) || s.step() != Statement::Step::Row) return std::nullopt;
    return readRow(s, table);
}

std::optional<Json::Value> KeyValueStore::get(const std::string& table, const std::string& key) {
    auto item = getWithTime(table, key);
    if (!item) return std::nullopt;
    return std::move(item->value);
}

bool KeyValueStore::remove(const std::string& table, const std::string& key) {
    if (!ensureTable(table)) return false;
    Statement s = db_.prepare("DELETE FROM " + quoted(table) + " WHERE id = ?;");
    return s && s.bindText(1, key) && s.run();
}

std::vector<std::string> KeyValueStore::keys(const std::string& table) {
    std::vector<std::string> out;
    if (!ensureTable(table)) return out;
    // Text sorts by bytes, so "10" comes before "2" and "Z" before "a".
    Statement s = db_.prepare("SELECT id FROM " + quoted(table) + " ORDER BY id;");
    while (s.step() == Statement::Step::Row) out.push_back(s.columnText(0));
    return out;
}

std::vector<KeyValueStore::Item> KeyValueStore::items(const std::string& table) {
    std::vector<Item> out;
    if (!ensureTable(table)) return out;
    Statement s = db_.prepare("SELECT id, json, createdTime FROM " + quoted(table) + " ORDER BY id;");
    while (s.step() == Statement::Step::Row)
        if (auto item = readRow(s, table)) out.push_back(std::move(*item));
    return out;
}

bool KeyValueStore::clear(const std::string& table) {
    // Deletes the rows but keeps the table, so its entry in knownTables_ stays true.
    return ensureTable(table) && db_.exec("DELETE FROM " + quoted(table) + ";");
}

}  // namespace db
