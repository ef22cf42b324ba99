#pragma once
// The small guards through which all history code talks to SQLite: one
// prepared statement, one write transaction, running a script, and the error
// texts of a failing statement.
#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace quarnel::core {

// One prepared statement. A failed prepare or bind is kept in `code()` (the
// first failure wins) and the statement is then never stepped.
class Statement {
public:
    Statement(sqlite3* connection, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return statement_ != nullptr; }
    int code() const { return code_; }
    sqlite3* connection() const { return connection_; }
    sqlite3_stmt* handle() const { return statement_; }

    // Texts are copied by SQLite; a text without data is the empty text.
    void bind_text(int index, std::string_view text);
    // The same without SQLite's own copy, for large texts: the caller keeps
    // the text as it is until the statement has run (`run`) or is reset.
    void bind_kept_text(int index, std::string_view text);
    void bind_int64(int index, std::int64_t value);
    // An empty byte string is a zero-length blob, never NULL.
    void bind_blob(int index, std::string_view bytes);
    void bind_null(int index);
    // For a statement that gives no rows: one step, then reset and cleared
    // bindings so the next row can be bound. True when the step was done.
    bool run();
    // For a query: SQLITE_ROW while rows come, SQLITE_DONE at the end, any
    // other code on failure (kept in `code()`); nothing is stepped after a
    // failure.
    int step();

private:
    void keep(int result);

    sqlite3* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    int code_ = 0;
};

// One write transaction begun with "BEGIN IMMEDIATE"; rolled back on
// destruction unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return active_; }
    const std::string& error() const { return error_; }
    bool commit(std::string& error);

private:
    sqlite3* connection_ = nullptr;
    bool active_ = false;
    std::string error_;
};

// SQLite's own text after the cause its code names (a full disk, a read-only
// file, a lock held by another process...): "ディスクがいっぱい（SQLite: database
// or disk is full）". A code without words of ours is named by its number, so
// SQLite's English never stands bare.
std::string sqlite_error_text(int code, std::string_view sqlite_message);

bool exec_sql(sqlite3* connection, std::string_view sql, std::string& error);
// The message, ": " and SQLite's message for the statement's connection;
// always false, so a failing step can `return statement_error(...)`.
bool statement_error(std::string& error, const Statement& statement, std::string_view message);
// On failure the error is the cause and SQLite's text, and failed_code (when
// given) SQLite's extended code of the failure.
bool read_user_version(sqlite3* connection, int& version, std::string& error, int* failed_code = nullptr);

// Column readers of the current row; NULL and zero length read as empty.
std::string column_text(const Statement& statement, int column);
std::string column_bytes(const Statement& statement, int column);
std::int64_t column_int64(const Statement& statement, int column);
bool column_is_null(const Statement& statement, int column);

}  // namespace quarnel::core
