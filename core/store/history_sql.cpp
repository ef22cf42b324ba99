#include "core/store/history_sql.h"

namespace quarnel::core {
namespace {

std::string_view sqlite_cause(int code) {
    // A trigger's RAISE carries the database's own reason in SQLite's text.
    if (code == SQLITE_CONSTRAINT_TRIGGER) return "データベースのトリガーが、書くのを止めた";
    switch (code & 0xFF) {
    case SQLITE_FULL: return "ディスクがいっぱい";
    case SQLITE_READONLY: return "読み取り専用で、書けない（ファイルかフォルダーに、書く権限がない）";
    case SQLITE_BUSY: return "ほかのプロセスが使っていて、ロックされている";
    case SQLITE_LOCKED: return "ロックされている";
    case SQLITE_IOERR: return "ディスクの読み書きに失敗した";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "データベースが壊れている";
    case SQLITE_CANTOPEN: return "データベースのファイルを開けない";
    case SQLITE_PERM: return "権限がない";
    case SQLITE_NOMEM: return "メモリが足りない";
    case SQLITE_TOOBIG: return "大きすぎる";
    case SQLITE_ERROR: return "SQL を実行できない（データベースの中の形が、この Quarnel の思う形と違うのかもしれない）";
    case SQLITE_SCHEMA: return "実行の途中で、データベースの形が変わった";
    case SQLITE_CONSTRAINT: return "データベースの決まりに合わない行になる";
    case SQLITE_INTERRUPT: return "途中で止められた";
    case SQLITE_PROTOCOL: return "ほかのプロセスとのロックの取り合いが続いた";
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
    case SQLITE_MISUSE: return "SQLite の使い方の誤り（Quarnel の誤り）";
    case SQLITE_AUTH: return "許されていない操作";
    default: return {};
    }
}

// The extended code when the connection still holds the statement's failure,
// so that the cause can be told apart (a trigger's refusal from a key taken).
int failing_code(const Statement& statement) {
    const int own = statement.code();
    const int extended =
        statement.connection() != nullptr ? sqlite3_extended_errcode(statement.connection()) : SQLITE_MISUSE;
    if (own != SQLITE_OK && own != SQLITE_ROW && own != SQLITE_DONE)
        return (extended & 0xFF) == (own & 0xFF) ? extended : own;
    return extended;
}

}  // namespace

std::string sqlite_error_text(int code, std::string_view sqlite_message) {
    const std::string_view cause = sqlite_cause(code);
    // SQLite's text is English: it always follows words of ours, never
    // stands for the cause alone.
    std::string text = cause.empty() ? "SQLite の処理に失敗した（番号 " + std::to_string(code) + "）" : std::string(cause);
    text += "（SQLite: ";
    text += sqlite_message;
    text += "）";
    return text;
}

Statement::Statement(sqlite3* connection, std::string_view sql) : connection_(connection) {
    if (connection_ == nullptr) {
        code_ = SQLITE_MISUSE;
        return;
    }
    code_ = sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (code_ == SQLITE_OK && statement_ == nullptr) code_ = SQLITE_MISUSE;  // an empty text
}

Statement::~Statement() {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
}

void Statement::keep(int result) {
    if (result != SQLITE_OK && code_ == SQLITE_OK) code_ = result;
}

void Statement::bind_text(int index, std::string_view text) {
    if (statement_ == nullptr) return;
    const char* data = text.data() != nullptr ? text.data() : "";
    keep(sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind_kept_text(int index, std::string_view text) {
    if (statement_ == nullptr) return;
    const char* data = text.data() != nullptr ? text.data() : "";
    keep(sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bind_int64(int index, std::int64_t value) {
    if (statement_ != nullptr) keep(sqlite3_bind_int64(statement_, index, value));
}

void Statement::bind_blob(int index, std::string_view bytes) {
    if (statement_ == nullptr) return;
    if (bytes.empty()) {
        keep(sqlite3_bind_zeroblob(statement_, index, 0));
        return;
    }
    keep(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

void Statement::bind_null(int index) {
    if (statement_ != nullptr) keep(sqlite3_bind_null(statement_, index));
}

bool Statement::run() {
    if (statement_ == nullptr || (code_ != SQLITE_OK && code_ != SQLITE_DONE)) return false;
    const int result = sqlite3_step(statement_);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (result == SQLITE_DONE) {
        code_ = SQLITE_OK;
        return true;
    }
    code_ = result;
    return false;
}

int Statement::step() {
    if (statement_ == nullptr) return code_ != SQLITE_OK ? code_ : SQLITE_MISUSE;
    if (code_ != SQLITE_OK && code_ != SQLITE_DONE && code_ != SQLITE_ROW) return code_;
    const int result = sqlite3_step(statement_);
    code_ = result;
    return result;
}

Transaction::Transaction(sqlite3* connection) : connection_(connection) {
    active_ = exec_sql(connection_, "BEGIN IMMEDIATE", error_);
}

Transaction::~Transaction() {
    if (active_) sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Transaction::commit(std::string& error) {
    if (!active_) {
        error = error_;
        return false;
    }
    if (!exec_sql(connection_, "COMMIT", error)) return false;
    active_ = false;
    return true;
}

bool exec_sql(sqlite3* connection, std::string_view sql, std::string& error) {
    if (connection == nullptr) {
        error = "データベースにつながっていない";
        return false;
    }
    const std::string text(sql);
    char* message = nullptr;
    const int result = sqlite3_exec(connection, text.c_str(), nullptr, nullptr, &message);
    if (result == SQLITE_OK) {
        if (message != nullptr) sqlite3_free(message);
        return true;
    }
    error = sqlite_error_text(result, message != nullptr ? message : sqlite3_errmsg(connection));
    if (message != nullptr) sqlite3_free(message);
    return false;
}

bool statement_error(std::string& error, const Statement& statement, std::string_view message) {
    error = std::string(message);
    error += ": ";
    error += statement.connection() != nullptr
                 ? sqlite_error_text(failing_code(statement), sqlite3_errmsg(statement.connection()))
                 : std::string("データベースにつながっていない");
    return false;
}

bool read_user_version(sqlite3* connection, int& version, std::string& error, int* failed_code) {
    Statement statement(connection, "PRAGMA user_version");
    if (statement.step() == SQLITE_ROW) {
        version = static_cast<int>(sqlite3_column_int64(statement.handle(), 0));
        return true;
    }
    const int code = connection != nullptr ? sqlite3_extended_errcode(connection) : SQLITE_MISUSE;
    if (failed_code != nullptr) *failed_code = code;
    error = connection != nullptr ? sqlite_error_text(code, sqlite3_errmsg(connection)) : "データベースにつながっていない";
    return false;
}

std::string column_text(const Statement& statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement.handle(), column);
    const int length = sqlite3_column_bytes(statement.handle(), column);
    if (text == nullptr || length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::string column_bytes(const Statement& statement, int column) {
    const void* blob = sqlite3_column_blob(statement.handle(), column);
    const int length = sqlite3_column_bytes(statement.handle(), column);
    if (blob == nullptr || length <= 0) return {};
    return std::string(static_cast<const char*>(blob), static_cast<std::size_t>(length));
}

std::int64_t column_int64(const Statement& statement, int column) {
    return sqlite3_column_int64(statement.handle(), column);
}

bool column_is_null(const Statement& statement, int column) {
    return sqlite3_column_type(statement.handle(), column) == SQLITE_NULL;
}

}  // namespace quarnel::core
