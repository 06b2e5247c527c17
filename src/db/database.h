// The connection database "rdp_state.db": folders, connections, their settings and window settings.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "result.h"

namespace db {

class Database {
  public:
    // Finds and creates the data directory, opens the file and brings its schema up to date.
    static Result<Database> open();
    // The same in a given data directory (created when missing).
    static Result<Database> open_in(const std::filesystem::path& data_dir);

    Database(Database&&) = default;
    Database& operator=(Database&&) = default;

    sqlite3* handle() const { return db_.get(); }

    // Window settings (table `settings`).
    Result<std::optional<std::string>> get_setting(const std::string& key);
    Status set_toolbar_pinned(bool pinned);
    Status set_setting(const std::string& key, const std::string& value);

  private:
    explicit Database(DbPtr db) : db_(std::move(db)) {}
    DbPtr db_;
};

// The one database of the process and the mutex every user of it holds.
struct SharedDatabase {
    explicit SharedDatabase(Database d) : db(std::move(d)) {}
    std::mutex mutex;
    Database db;
};

} // namespace db
