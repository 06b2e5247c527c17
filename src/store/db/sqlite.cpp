/*
 * Wraps SQLite calls so that failures come back as Error values. A Statement is prepared, bound,
 * then stepped or run; bind errors are held back until that step, which lets binds be chained.
 * Columns are read only after a step has returned true. Connections are opened without SQLite's
 * own mutex, so threads sharing one must take turns through a lock of their own.
 */
#include "db/sqlite.h"

namespace db {

Error sqlite_error(sqlite3* db) {
    if (!db)
        return Error("out of memory");
    return Error(sqlite3_errmsg(db));
}

Result<DbPtr> open_database(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    // Ownership is taken before rc is checked, because SQLite usually hands out a handle even when
    // opening fails, and it must still be closed.
    DbPtr db(raw);
    if (rc != SQLITE_OK)
        return raw ? sqlite_error(raw) : Error(sqlite3_errstr(rc));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        return sqlite_error(db);
    }
    return Statement(db, StmtPtr(raw));
}

Statement& Statement::bind(int index, int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_.get(), index, value);
    // Keeps the first failure only; later successful binds do not clear it.
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK)
        bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so callers may bind temporaries such as a
    // normalised string.
    const int rc = sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK)
        bind_error_ = rc;
    return *this;
}

Statement& Statement::bind_null(int index) {
    const int rc = sqlite3_bind_null(stmt_.get(), index);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK)
        bind_error_ = rc;
    return *this;
}

Result<bool> Statement::step() {
    // A failed bind stops the statement before it runs, so it cannot write NULL in place of the
    // missing value.
    if (bind_error_ != SQLITE_OK)
        return Error(sqlite3_errstr(bind_error_));
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return sqlite_error(db_);
}

Status Statement::run() {
    for (;;) {
        auto row = step();
        if (!row)
            return row.error();
        if (!row.value())
            return Status::success();
    }
}

std::optional<std::string> Statement::column_text(int col) const {
    // The type is checked first because sqlite3_column_text would convert a number to text.
    if (sqlite3_column_type(stmt_.get(), col) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    // The byte count is taken after the text call, and it keeps any zero bytes inside the value.
    const int size = sqlite3_column_bytes(stmt_.get(), col);
    return std::string(text ? text : "", static_cast<size_t>(size));
}

std::optional<int64_t> Statement::column_integer(int col) const {
    if (sqlite3_column_type(stmt_.get(), col) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(stmt_.get(), col);
}

Status exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // SQLite's text is passed on without a prefix: add_column recognises an existing column by
        // how it starts.
        Error error(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return error;
    }
    return Status::success();
}

} // namespace db
