// Small owners for SQLite handles and statements; values are bound by number, never spliced into SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "result.h"

namespace db {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The last error of a connection as an Error carrying SQLite's own text.
Error sqlite_error(sqlite3* db);

// Opens (creating when missing) a database file read-write with a busy timeout, so that two running
// instances wait for each other instead of failing.
Result<DbPtr> open_database(const std::string& path);

// One prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
  public:
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&&) = default;
    Statement& operator=(Statement&&) = default;

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind_null(int index);

    // SQLITE_ROW: true; SQLITE_DONE: false; anything else: the error.
    Result<bool> step();
    // Runs to completion, ignoring rows.
    Status run();

    int column_type(int col) const { return sqlite3_column_type(stmt_.get(), col); }
    int64_t column_int64(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
    // Text of a TEXT column; nullopt for any other storage class.
    std::optional<std::string> column_text(int col) const;
    // Integer of an INTEGER column; nullopt for any other storage class.
    std::optional<int64_t> column_integer(int col) const;

    sqlite3_stmt* get() const { return stmt_.get(); }

  private:
    Statement(sqlite3* db, StmtPtr stmt) : db_(db), stmt_(std::move(stmt)) {}
    sqlite3* db_;
    StmtPtr stmt_;
    int bind_error_ = SQLITE_OK;
};

// Runs SQL that takes no parameters (schema statements, BEGIN / COMMIT).
Status exec(sqlite3* db, const char* sql);

} // namespace db
