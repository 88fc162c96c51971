#include "platform/db/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/base/Files.h"
#include "platform/base/Log.h"

namespace db {

Database::~Database() { close(); }

bool Database::open(const std::string& path) {
    close();
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) base::makeDirs(path.substr(0, slash));
    // SQLite creates a new file 0644 and gives its journal files the file's mode: an empty
    // file made owner-only first keeps them all so.
    if (path != ":memory:") {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        base::log(base::LogLevel::Error,
                  "cannot open database " + path + ": " + (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)));
        sqlite3_close_v2(handle);
        return false;
    }
    db_ = handle;
    path_ = path;
    sqlite3_extended_result_codes(db_, 1);
    setBusyTimeout(kDefaultBusyTimeoutMs);
    // WAL keeps readers and one writer apart and survives a crash mid-write.
    if (!exec("PRAGMA journal_mode=WAL;") || !exec("PRAGMA synchronous=NORMAL;")) {
        close();
        return false;
    }
    return true;
}

void Database::close() {
    if (!db_) return;
    // _v2: a Statement still alive keeps the connection until it is finalised.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    depth_ = 0;
}

bool Database::exec(const std::string& sql) {
    if (!db_) return false;
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        base::log(base::LogLevel::Error, std::string("sqlite exec: ") + (message ? message : sqlite3_errstr(rc)));
        sqlite3_free(message);
        return false;
    }
    return true;
}

Statement Database::prepare(const std::string& sql) {
    if (!db_) return Statement();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        base::log(base::LogLevel::Error, "sqlite prepare: " + lastError());
        sqlite3_finalize(stmt);
        return Statement();
    }
    return Statement(db_, stmt);
}

int64_t Database::lastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Database::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

std::string Database::lastError() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

int Database::userVersion() {
    Statement s = prepare("PRAGMA user_version;");
    return s.step() == Statement::Step::Row ? static_cast<int>(s.columnInt64(0)) : 0;
}

bool Database::setUserVersion(int version) {
    // PRAGMA takes no bound parameters; the value is an integer we format ourselves.
    return exec("PRAGMA user_version=" + std::to_string(version) + ";");
}

void Database::setBusyTimeout(int ms) {
    if (db_) sqlite3_busy_timeout(db_, ms);
}

bool Database::begin() {
    if (!db_) return false;
    bool ok = depth_ == 0 ? exec("BEGIN IMMEDIATE;") : exec("SAVEPOINT sp" + std::to_string(depth_) + ";");
    if (ok) ++depth_;
    return ok;
}

bool Database::commit() {
    if (!db_ || depth_ == 0) return false;
    bool ok = depth_ == 1 ? exec("COMMIT;") : exec("RELEASE sp" + std::to_string(depth_ - 1) + ";");
    if (ok) --depth_;
    return ok;
}

bool Database::rollback() {
    if (!db_ || depth_ == 0) return false;
    bool ok;
    if (depth_ == 1) {
        ok = exec("ROLLBACK;");
    } else {
        std::string sp = "sp" + std::to_string(depth_ - 1);
        ok = exec("ROLLBACK TO " + sp + "; RELEASE " + sp + ";");
    }
    // Even a failed rollback leaves this level: SQLite may have ended the transaction itself.
    --depth_;
    if (depth_ == 0 && !sqlite3_get_autocommit(db_)) exec("ROLLBACK;");
    return ok;
}

Transaction::Transaction(Database& db) : db_(db), active_(db.begin()) {}

Transaction::~Transaction() {
    if (active_) db_.rollback();
}

bool Transaction::commit() {
    if (!active_) return false;
    if (!db_.commit()) return false;  // still active: the destructor rolls back
    active_ = false;
    return true;
}

void Transaction::rollback() {
    if (!active_) return;
    active_ = false;
    db_.rollback();
}

}  // namespace db
