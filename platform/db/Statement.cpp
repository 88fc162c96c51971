#include "platform/db/Statement.h"

#include <sqlite3.h>

#include "platform/base/Log.h"

namespace db {

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.db_ = nullptr;
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.db_ = nullptr;
        other.stmt_ = nullptr;
    }
    return *this;
}

bool Statement::bindInt64(int index, int64_t value) {
    return stmt_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

bool Statement::bindDouble(int index, double value) {
    return stmt_ && sqlite3_bind_double(stmt_, index, value) == SQLITE_OK;
}

bool Statement::bindText(int index, std::string_view value) {
    return stmt_ && sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
                        SQLITE_OK;
}

bool Statement::bindBlob(int index, const std::vector<uint8_t>& value) {
    if (!stmt_) return false;
    // An empty vector still binds a zero-length blob, not NULL.
    static const uint8_t empty = 0;
    const void* data = value.empty() ? &empty : value.data();
    return sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bindNull(int index) { return stmt_ && sqlite3_bind_null(stmt_, index) == SQLITE_OK; }

bool Statement::clearBindings() { return stmt_ && sqlite3_clear_bindings(stmt_) == SQLITE_OK; }

Statement::Step Statement::step() {
    if (!stmt_) return Step::Error;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return Step::Row;
    if (rc == SQLITE_DONE) return Step::Done;
    base::log(base::LogLevel::Error, "sqlite step: " + lastError());
    return Step::Error;
}

bool Statement::run() {
    for (;;) {
        Step s = step();
        if (s == Step::Done) return true;
        if (s == Step::Error) return false;
    }
}

bool Statement::reset() { return stmt_ && sqlite3_reset(stmt_) == SQLITE_OK; }

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string Statement::columnName(int column) const {
    const char* name = stmt_ ? sqlite3_column_name(stmt_, column) : nullptr;
    return name ? name : "";
}

bool Statement::columnIsNull(int column) const {
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Statement::columnInt64(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

double Statement::columnDouble(int column) const { return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0; }

std::string Statement::columnText(int column) const {
    if (!stmt_) return std::string();
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
}

std::vector<uint8_t> Statement::columnBlob(int column) const {
    if (!stmt_) return {};
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (!data || size <= 0) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::string Statement::lastError() const {
    const char* msg = db_ ? sqlite3_errmsg(db_) : "statement not prepared";
    return msg ? msg : "";
}

}  // namespace db
