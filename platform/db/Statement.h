#pragma once
// A prepared SQLite statement. Values only ever reach SQL through bind*(), never through text.
// Indices: bind* from 1, column* from 0 (as in SQLite).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class Statement {
public:
    enum class Step { Row, Done, Error };

    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // False when preparing failed (see Database::lastError()).
    bool isValid() const { return stmt_ != nullptr; }
    explicit operator bool() const { return isValid(); }

    bool bindInt64(int index, int64_t value);
    bool bindDouble(int index, double value);
    bool bindText(int index, std::string_view value);
    bool bindBlob(int index, const std::vector<uint8_t>& value);
    bool bindNull(int index);
    bool clearBindings();

    Step step();
    // Steps to the end; true when it finished without error (for statements without rows).
    bool run();
    // Ready to step again from the start (bindings are kept).
    bool reset();

    int columnCount() const;
    std::string columnName(int column) const;
    bool columnIsNull(int column) const;
    int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    std::vector<uint8_t> columnBlob(int column) const;

    std::string lastError() const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace db
