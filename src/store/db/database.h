// The connection database "rdp_state.db": folders, connections, their settings and window settings.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "result.h"

namespace db {

// One row of `servers` as the tree needs it.
struct NodeRecord {
    int32_t id = 0;
    std::string name;
    bool is_folder = false;
    bool is_expanded = false;
    int32_t parent_id = -1;
    int32_t position = 0;
    std::string security_protocol = "Auto";
    bool operator==(const NodeRecord&) const = default;
};

// A stored row of `servers` that the tree cannot use: a value that cannot be read as its column's type
// (NULL, text in an integer column, an integer beyond 32 bits).
struct SkippedRow {
    int64_t id = 0;
    std::string column;
    bool operator==(const SkippedRow&) const = default;
};

// The stored settings of one connection; each value has the default that stands in for one that
// cannot be read.
struct ServerDetails {
    std::string address;
    std::string port = "3389";
    std::string username;
    std::string resolution = "Adaptive";
    bool clipboard = true;
    bool audio = true;
    std::string security_protocol = "Auto";
    std::string quality = "Medium";
    bool operator==(const ServerDetails&) const = default;
};

class Database {
  public:
    // Finds and creates the data directory, opens the file and brings its schema up to date.
    static Result<Database> open();
    // The same in a given data directory (created when missing).
    static Result<Database> open_in(const std::filesystem::path& data_dir);

    Database(Database&&) = default;
    Database& operator=(Database&&) = default;

    sqlite3* handle() const { return db_.get(); }

    // The tree (tree_store.cpp). Every operation returns its value or the SQLite error and logs nothing.
    Result<int32_t> add_folder(const std::string& name, int32_t parent_id);
    Result<int32_t> add_server(const std::string& name, int32_t parent_id);
    // Every readable row. A damaged row is left out, not a failure of the whole read: it is appended to
    // `skipped` when given. Only a statement that cannot run fails.
    Result<std::vector<NodeRecord>> get_all_nodes(std::vector<SkippedRow>* skipped = nullptr);
    Result<int32_t> get_parent_id(int32_t id);
    // True when `node` is `ancestor` or lies below it. A chain of parents that loops counts as inside.
    bool is_descendant(int32_t node, int32_t ancestor);
    Result<int32_t> get_max_position(int32_t parent_id);
    Result<bool> toggle_folder_expansion(int32_t id);
    // Deletes `id` and everything below it; every deleted id is appended to `deleted`, children first.
    Status delete_server_recursive_helper(int32_t id, std::vector<int32_t>& deleted);
    // Moves `dragged` into the folder `target`, after the connection `target`, or (-1) to the top level.
    Status move_item(int32_t dragged, int32_t target);
    Status set_expanded(int32_t id);
    Status rename_item(int32_t id, const std::string& name);

    // Settings of one connection (details_store.cpp).
    ServerDetails get_server_details(int32_t id);
    Status update_server_details(int32_t id, const std::string& address, const std::string& port,
                                 const std::string& username, const std::string& resolution, bool clipboard,
                                 bool audio, const std::string& security_protocol,
                                 const std::string& quality);
    // The decrypted password, "" when there is none or it does not decrypt.
    Result<std::string> get_server_password(int32_t id);
    // Encrypts and stores the password; "" clears it. A password that cannot be encrypted is an error
    // and leaves the stored one as it was.
    Status update_server_password(int32_t id, const std::string& password);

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
