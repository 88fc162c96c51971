#pragma once
// One SQLite database file: opened in WAL mode with a busy timeout. Fixed SQL goes through
// exec(); anything carrying a value goes through prepare() and Statement::bind*.
#include <cstdint>
#include <string>

#include "platform/db/Statement.h"

struct sqlite3;

namespace db {

class Database {
public:
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating the file and its folder). Reopening closes the previous file first.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

    // Runs fixed SQL (one or more statements, no parameters).
    bool exec(const std::string& sql);
    // Invalid Statement on error (lastError() says why).
    Statement prepare(const std::string& sql);

    int64_t lastInsertRowId() const;
    int changes() const;
    std::string lastError() const;

    int userVersion();
    bool setUserVersion(int version);
    void setBusyTimeout(int ms);

    // Transactions nest: the outermost is BEGIN IMMEDIATE/COMMIT, inner ones are savepoints.
    bool begin();
    bool commit();
    bool rollback();
    int transactionDepth() const { return depth_; }

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
    int depth_ = 0;
};

// Begins on construction; rolls back on destruction unless commit() succeeded.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isActive() const { return active_; }
    bool commit();
    void rollback();

private:
    Database& db_;
    bool active_;
};

}  // namespace db
