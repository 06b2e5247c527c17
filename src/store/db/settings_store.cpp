// Window settings: one row per key in the table `settings`.
#include "db/database.h"

namespace db {

// Keeps three outcomes apart: a missing key is a success holding an empty optional, a stored text
// is returned, and a value of another type is an error.
Result<std::optional<std::string>> Database::get_setting(const std::string& key) {
    auto stmt = Statement::prepare(handle(), "SELECT value FROM settings WHERE key = ?1");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, key);
    auto row = stmt->step();
    if (!row)
        return row.error();
    if (!row.value())
        return std::optional<std::string>();
    auto value = stmt->column_text(0);
    if (!value)
        return Error("the stored setting is not text");
    return std::optional<std::string>(std::move(*value));
}

// Relies on `key` being the primary key of `settings`: the conflict with an existing row is what
// makes the insert replace it.
Status Database::set_setting(const std::string& key, const std::string& value) {
    auto stmt = Statement::prepare(handle(), "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, key).bind(2, value);
    return stmt->run();
}

Status Database::set_toolbar_pinned(bool pinned) { return set_setting("toolbar_pinned", pinned ? "1" : "0"); }

} // namespace db
