/*
 * Exercises the SQLite wrapper and the key-value store built on top of it, using real database
 * files in temporary folders. The first tests cover opening, typed binding and nested
 * transactions; the rest store JSON values under a table name and a key. Keys and values may hold
 * any quotes because they are bound as parameters, while table names become part of the SQL text
 * and are therefore checked. Reopening the same path in a second object shows what really reached
 * the disk.
 */
#include "platform/db/Database.h"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/db/KeyValueStore.h"

using namespace db;

namespace {

// Declared first in each test, so it is destroyed last: the database is closed before its folder
// is deleted.
class DbDir {
public:
    DbDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-db-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~DbDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Returns -1 if the query gives no row, which no real count can equal. The table name is pasted
// into the SQL because identifiers cannot be bound, so callers pass fixed names.
int countRows(Database& db, const std::string& table) {
    Statement s = db.prepare("SELECT COUNT(*) FROM " + table + ";");
    return s.step() == Statement::Step::Row ? static_cast<int>(s.columnInt64(0)) : -1;
}

TEST(DatabaseTest, OpensInWalAndKeepsUserVersionAcrossReopen) {
    DbDir dir;
    // Neither subfolder exists yet, so open has to create the whole path.
    const std::string path = dir.file("nested/folder/app.db");
    {
        Database db;
        ASSERT_TRUE(db.open(path));
        Statement mode = db.prepare("PRAGMA journal_mode;");
        ASSERT_EQ(mode.step(), Statement::Step::Row);
        EXPECT_EQ(mode.columnText(0), "wal");
        EXPECT_EQ(db.userVersion(), 0);
        // SQLite keeps this number in the database file itself, which is why the second connection
        // sees it.
        EXPECT_TRUE(db.setUserVersion(3));
    }
    Database db;
    ASSERT_TRUE(db.open(path));
    EXPECT_EQ(db.userVersion(), 3);
}

TEST(DatabaseTest, BoundValuesRoundTripWithTheirTypes) {
    DbDir dir;
    Database db;
    ASSERT_TRUE(db.open(dir.file("t.db")));
    ASSERT_TRUE(db.exec("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB, n TEXT);"));
    // The explicit length keeps the part after the embedded zero byte: 31 characters before it,
    // the zero, and the 4 of "tail" make 36. Without it the string would end at 31.
    const std::string text = std::string("it's \"quoted\"; DROP TABLE t; --\0tail", 36);
    const std::vector<uint8_t> blob{0, 1, 0xff, 0, 7};
    // Parameters are numbered from 1, but the result columns read further down start at 0.
    Statement ins = db.prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?);");
    ASSERT_TRUE(ins.bindInt64(1, std::numeric_limits<int64_t>::min()));
    ASSERT_TRUE(ins.bindDouble(2, -0.125));
    ASSERT_TRUE(ins.bindText(3, text));
    ASSERT_TRUE(ins.bindBlob(4, blob));
    ASSERT_TRUE(ins.bindNull(5));
    ASSERT_TRUE(ins.run());
    EXPECT_EQ(db.changes(), 1);
    EXPECT_FALSE(ins.bindInt64(6, 1));  // no such parameter

    Statement sel = db.prepare("SELECT i, d, s, b, n FROM t WHERE s = ?;");
    // The row is found only if the text was stored and bound in full, including what follows the
    // zero byte.
    ASSERT_TRUE(sel.bindText(1, text));
    ASSERT_EQ(sel.step(), Statement::Step::Row);
    EXPECT_EQ(sel.columnInt64(0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(sel.columnDouble(1), -0.125);
    EXPECT_EQ(sel.columnText(2), text);
    EXPECT_EQ(sel.columnBlob(3), blob);
    EXPECT_TRUE(sel.columnIsNull(4));
    EXPECT_EQ(sel.columnName(2), "s");
    EXPECT_EQ(sel.step(), Statement::Step::Done);
    EXPECT_EQ(countRows(db, "t"), 1);  // the text never acted as SQL

    // A statement that cannot be prepared comes back as an invalid object, so callers have to ask
    // isValid.
    EXPECT_FALSE(db.prepare("SELEC nonsense").isValid());
    EXPECT_FALSE(db.exec("INSERT INTO missing VALUES (1);"));
}

TEST(DatabaseTest, TransactionsRollBackUnlessCommittedAndNest) {
    DbDir dir;
    Database db;
    ASSERT_TRUE(db.open(dir.file("t.db")));
    ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER);"));
    // Uses a new statement for each row, so none is left open when a transaction ends. The calls
    // below ignore the result and rely on the table's content instead.
    auto insert = [&](int v) {
        Statement s = db.prepare("INSERT INTO t VALUES (?);");
        return s.bindInt64(1, v) && s.run();
    };
    {
        Transaction tx(db);
        ASSERT_TRUE(tx.isActive());
        insert(1);
        insert(2);
    }  // dropped without commit
    EXPECT_EQ(countRows(db, "t"), 0);
    EXPECT_EQ(db.transactionDepth(), 0);

    {
        Transaction outer(db);
        insert(1);
        {
            // Undoing the inner transaction drops only the 2 and leaves the outer one usable with
            // its 1. The next inner one keeps its 3, so the outer commit leaves "1,3".
            Transaction inner(db);
            insert(2);
            inner.rollback();
        }
        {
            Transaction inner(db);
            insert(3);
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(outer.commit());
    }
    Statement s = db.prepare("SELECT group_concat(v) FROM t;");
    ASSERT_EQ(s.step(), Statement::Step::Row);
    EXPECT_EQ(s.columnText(0), "1,3");
}

TEST(KeyValueStoreTest, QuoteLadenKeysAndValuesSurviveAReopen) {
    DbDir dir;
    const std::string path = dir.file("kv.db");
    // Pasted into a quoted SQL string, this key would close the string and start a new statement.
    // It comes back intact only if it is bound.
    const std::string key = "it's a \"key\"'); DROP TABLE user_table; --";
    Json::Value user;
    user["token"] = "t'o\"k";
    user["name"] = "主播";
    {
        KeyValueStore store;
        ASSERT_TRUE(store.open(path));
        ASSERT_TRUE(store.put("user_table", key, user));
        // A bare string is stored as well, so values need not be objects or arrays.
        ASSERT_TRUE(store.put("user_table", "otherConfig", Json::Value("scalar")));
    }
    KeyValueStore store;
    ASSERT_TRUE(store.open(path));
    EXPECT_EQ(store.get("user_table", key).value_or(Json::Value()), user);
    EXPECT_EQ(store.get("user_table", "otherConfig").value_or(Json::Value()).asString(), "scalar");
    // The expected order fits both insertion order and sorting by key, so this check does not tell
    // which of them applies.
    EXPECT_EQ(store.keys("user_table"), (std::vector<std::string>{key, "otherConfig"}));
    EXPECT_FALSE(store.get("user_table", "absent").has_value());
    // Reading a table that was never written to gives no value.
    EXPECT_FALSE(store.get("never_written", "x").has_value());
}

TEST(KeyValueStoreTest, TimeStampsRemoveAndClear) {
    DbDir dir;
    int64_t now = 1700000000000;
    // The store asks this function for the time, and the capture by reference lets the test move
    // the clock by changing now. That variable is declared before the store and so outlives it.
    KeyValueStore store([&] { return now; });
    ASSERT_TRUE(store.open(dir.file("kv.db")));
    ASSERT_TRUE(store.put("route", "room1", Json::Value(2)));
    now += 5000;
    ASSERT_TRUE(store.put("route", "room2", Json::Value(3)));
    EXPECT_EQ(store.getWithTime("route", "room1")->timeMs, 1700000000000);
    EXPECT_EQ(store.getWithTime("route", "room2")->timeMs, 1700000005000);
    now += 5000;
    ASSERT_TRUE(store.put("route", "room1", Json::Value(4)));  // replacing renews the time
    auto item = store.getWithTime("route", "room1");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->value.asInt(), 4);
    EXPECT_EQ(item->timeMs, 1700000010000);
    // Three puts leave two items, because the second put for room1 replaced its row.
    EXPECT_EQ(store.items("route").size(), 2u);

    EXPECT_TRUE(store.remove("route", "room1"));
    EXPECT_FALSE(store.get("route", "room1").has_value());
    EXPECT_TRUE(store.clear("route"));
    EXPECT_TRUE(store.keys("route").empty());
}

TEST(KeyValueStoreTest, RefusesTableNamesThatCouldChangeTheSql) {
    DbDir dir;
    KeyValueStore store;
    ASSERT_TRUE(store.open(dir.file("kv.db")));
    // Besides quotes and semicolons, spaces, hyphens, non-ASCII letters and the empty name are
    // refused. Writing and reading both have to apply the check, and a refused name acts like an
    // absent table and does not throw.
    for (const char* bad : {"", "a b", "t; DROP TABLE x", "t\"", "名字", "a-b", "t)"}) {
        EXPECT_FALSE(KeyValueStore::isValidTableName(bad)) << bad;
        EXPECT_FALSE(store.put(bad, "k", Json::Value(1))) << bad;
        EXPECT_FALSE(store.get(bad, "k").has_value()) << bad;
        EXPECT_TRUE(store.keys(bad).empty()) << bad;
    }
    // "select" is an SQL keyword, so it works as a table name only if the store quotes names in
    // its SQL.
    for (const char* good : {"user_table", "T1", "select"}) EXPECT_TRUE(store.put(good, "k", Json::Value(1))) << good;
}

TEST(KeyValueStoreTest, DamagedValueReadsAsAbsent) {
    DbDir dir;
    KeyValueStore store;
    ASSERT_TRUE(store.open(dir.file("kv.db")));
    ASSERT_TRUE(store.put("t", "good", Json::Value(1)));
    ASSERT_TRUE(store.put("t", "bad", Json::Value(2)));
    // Goes past put, through the store's own connection, to plant JSON that put would not write.
    // One bad row must not hide the others: get finds nothing for it, and items still returns the
    // good one.
    Statement s = store.database().prepare("UPDATE t SET json = ? WHERE id = ?;");
    ASSERT_TRUE(s.bindText(1, "{\"trunc") && s.bindText(2, "bad") && s.run());
    EXPECT_FALSE(store.get("t", "bad").has_value());
    EXPECT_EQ(store.items("t").size(), 1u);
}

}  // namespace
