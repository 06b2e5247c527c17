#include "db/database.h"

#include <cstring>
#include <system_error>
#include <vector>

#include "paths.h"

namespace db {
namespace {

constexpr const char* kColumnAdditions[] = {
    "ALTER TABLE servers ADD COLUMN ip TEXT DEFAULT ''",
    "ALTER TABLE servers ADD COLUMN username TEXT DEFAULT ''",
    "ALTER TABLE servers ADD COLUMN resolution TEXT DEFAULT 'Adaptive'",
    "ALTER TABLE servers ADD COLUMN parent_id INTEGER DEFAULT -1",
    "ALTER TABLE servers ADD COLUMN position INTEGER DEFAULT 0",
    "ALTER TABLE servers ADD COLUMN port TEXT DEFAULT '3389'",
    "ALTER TABLE servers ADD COLUMN password TEXT DEFAULT ''",
    "ALTER TABLE servers ADD COLUMN enable_clipboard INTEGER DEFAULT 1",
    "ALTER TABLE servers ADD COLUMN enable_audio INTEGER DEFAULT 1",
    "ALTER TABLE servers ADD COLUMN security_protocol TEXT DEFAULT 'Auto'",
    "ALTER TABLE servers ADD COLUMN quality TEXT DEFAULT 'Medium'",
};
constexpr size_t kParentIdAddition = 3;

// Adds a column. Ok(true) when it was added, Ok(false) when the table already had it; anything else
// (a locked or read-only file, an interrupted write) is an error and must not pass as "already there".
Result<bool> add_column(sqlite3* db, const char* sql) {
    auto status = exec(db, sql);
    if (status)
        return true;
    if (status.error().text.rfind("duplicate column name", 0) == 0)
        return false;
    return status.error();
}

Result<int64_t> count(sqlite3* db, const char* sql) {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt)
        return stmt.error();
    auto row = stmt->step();
    if (!row)
        return row.error();
    return row.value() ? stmt->column_int64(0) : 0;
}

// Turns the old outline (rows in id order, each with a depth) into parent links and positions.
Status convert_outline(sqlite3* db) {
    struct Row {
        int32_t id;
        int32_t level;
    };
    std::vector<Row> rows;
    {
        auto stmt = Statement::prepare(db, "SELECT id, level FROM servers ORDER BY id");
        if (!stmt)
            return stmt.error();
        for (;;) {
            auto more = stmt->step();
            if (!more)
                return more.error();
            if (!more.value())
                break;
            // A truncated id would have the update below rewrite some other row.
            auto id = stmt->column_integer(0);
            auto level = stmt->column_integer(1);
            if (!id || !level || *id != static_cast<int32_t>(*id) || *level != static_cast<int32_t>(*level))
                return Error("Unreadable id or level in the stored outline" +
                             (id ? " at row " + std::to_string(*id) : std::string()));
            rows.push_back({static_cast<int32_t>(*id), static_cast<int32_t>(*level)});
        }
    }
    auto update = Statement::prepare(db, "UPDATE servers SET parent_id = ?1, position = ?2 WHERE id = ?3");
    if (!update)
        return update.error();
    std::vector<Row> stack;
    std::vector<std::pair<int32_t, int32_t>> next_position; // parent id -> children numbered so far
    for (const Row& row : rows) {
        while (!stack.empty() && stack.back().level >= row.level)
            stack.pop_back();
        const int32_t parent = stack.empty() ? -1 : stack.back().id;
        int32_t position = 0;
        bool found = false;
        for (auto& [p, n] : next_position) {
            if (p == parent) {
                position = n++;
                found = true;
                break;
            }
        }
        if (!found)
            next_position.emplace_back(parent, 1);
        sqlite3_reset(update->get());
        update->bind(1, parent).bind(2, position).bind(3, row.id);
        if (auto st = update->run(); !st)
            return st;
        stack.push_back(row);
    }
    return Status::success();
}

Status migrate(sqlite3* db) {
    if (auto st = exec(db, "CREATE TABLE IF NOT EXISTS servers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "name TEXT NOT NULL, is_folder INTEGER NOT NULL, is_expanded INTEGER NOT NULL, "
                           "level INTEGER NOT NULL)");
        !st)
        return st;
    if (auto st = exec(db, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"); !st)
        return st;

    // The column additions and the conversion succeed or fail together: a conversion cut short must be
    // tried again at the next start, not taken as done because the column now exists.
    if (auto st = exec(db, "BEGIN IMMEDIATE"); !st)
        return st;
    auto fail = [db](Error e) -> Status {
        (void)exec(db, "ROLLBACK"); // the error being returned is the one that matters
        return e;
    };
    bool parent_id_added = false;
    for (size_t i = 0; i < std::size(kColumnAdditions); ++i) {
        auto added = add_column(db, kColumnAdditions[i]);
        if (!added)
            return fail(added.error());
        if (i == kParentIdAddition)
            parent_id_added = added.value();
    }
    auto nested = count(db, "SELECT COUNT(*) FROM servers WHERE level > 0");
    if (!nested)
        return fail(nested.error());
    auto linked = count(db, "SELECT COUNT(*) FROM servers WHERE parent_id != -1");
    if (!linked)
        return fail(linked.error());
    if (parent_id_added && nested.value() >= 1 && linked.value() == 0) {
        if (auto st = convert_outline(db); !st)
            return fail(st.error());
    }
    if (auto st = exec(db, "COMMIT"); !st)
        return fail(st.error());
    return Status::success();
}

} // namespace

Result<Database> Database::open() {
    auto dir = paths::app_data_dir();
    if (!dir)
        return Error("Failed to determine secure system directories");
    return open_in(*dir);
}

Result<Database> Database::open_in(const std::filesystem::path& data_dir) {
    if (std::error_code ec = paths::ensure_private_dir(data_dir))
        return Error("Failed to create app data directory", ec.message());
    const std::filesystem::path file = data_dir / "rdp_state.db";
    // Made private before SQLite opens it: SQLite would create it readable by everyone (its journal
    // files take the database's mode).
    paths::ensure_private_file(file);
    auto handle = open_database(file.string());
    if (!handle)
        return handle.error();
    if (auto st = migrate(handle->get()); !st)
        return st.error();
    return Database(std::move(handle.value()));
}

} // namespace db
