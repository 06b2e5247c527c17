/*
 * Checks what opening the store does to the file on disk, and how settings are read and written.
 * Each test begins with a TempHome, under whose data directory Database::open looks for
 * rdp_state.db, so whatever a test puts there beforehand is what the opening finds.
 * write_outline_db and plain db::open_database connections prepare or damage that file without
 * going through Database::open, and columns and tree read the result back for comparison with
 * expected lists. The cases cover a new file, an older table whose nesting is given by levels, a
 * table that must not be converted, a locked file and a file that cannot be used.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "db/database.h"
#include "support/temp_home.h"

using db::Database;
using db::Statement;

namespace {

std::vector<std::string> columns(sqlite3* h, const char* table) {
    std::vector<std::string> out;
    auto stmt = Statement::prepare(h, std::string("SELECT name FROM pragma_table_info('") + table + "') ORDER BY cid");
    EXPECT_TRUE(stmt.ok());
    while (stmt->step().value())
        out.push_back(*stmt->column_text(0));
    return out;
}

// The defaulted comparison lets EXPECT_EQ compare whole vectors of rows, so an extra or missing
// row fails a test just as a wrong parent does.
struct TreeRow {
    int id;
    int parent;
    int position;
    bool operator==(const TreeRow&) const = default;
};

// Rows are ordered by id and not by position, so an expected list stays in insertion order even
// after a row has moved in the tree.
std::vector<TreeRow> tree(sqlite3* h) {
    std::vector<TreeRow> out;
    auto stmt = Statement::prepare(h, "SELECT id, parent_id, position FROM servers ORDER BY id");
    while (stmt->step().value())
        out.push_back({int(stmt->column_int64(0)), int(stmt->column_int64(1)), int(stmt->column_int64(2))});
    return out;
}

// Writes a database as a version before parent links stored it: the outline with levels.
void write_outline_db(const std::filesystem::path& dir, const std::vector<std::tuple<const char*, int, int>>& rows) {
    // SQLite creates a missing file but not a missing directory, so the directory has to come
    // first.
    std::filesystem::create_directories(dir);
    auto h = db::open_database((dir / "rdp_state.db").string());
    // The ASSERT macros return from the enclosing function without a value, so this helper has to
    // return void.
    ASSERT_TRUE(h.ok());
    // This table has eight columns and neither parent_id nor position. Ids start at 1 and follow
    // the insertion order, so the nth entry of `rows` gets id n, and the expected trees rely on
    // that.
    ASSERT_TRUE(db::exec(h->get(), "CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                                   "is_folder INTEGER NOT NULL, is_expanded INTEGER NOT NULL, level INTEGER NOT NULL, "
                                   "ip TEXT DEFAULT '', username TEXT DEFAULT '', resolution TEXT DEFAULT 'Adaptive')")
                    .ok());
    for (auto [name, folder, level] : rows) {
        // username and resolution are left to the column defaults, while the address is given, so
        // a test can tell a value kept by the conversion from one filled in.
        auto st = Statement::prepare(h->get(), "INSERT INTO servers (name, is_folder, is_expanded, level, ip) "
                                               "VALUES (?1, ?2, 1, ?3, '10.0.0.1')");
        st->bind(1, name).bind(2, folder).bind(3, level);
        ASSERT_TRUE(st->run().ok());
    }
}

// The first eight names are those of the older table in its own order and the other eight follow.
// One list serves for both a fresh and a converted file, so the two routes must end in the same
// column order.
const std::vector<std::string> kAllColumns = {"id",       "name",     "is_folder", "is_expanded",      "level",
                                              "ip",       "username", "resolution", "parent_id",       "position",
                                              "port",     "password", "enable_clipboard", "enable_audio", "security_protocol",
                                              "quality"};

} // namespace

TEST(Database, FreshFileGetsFullSchema) {
    TempHome home;
    auto opened = Database::open();
    ASSERT_TRUE(opened.ok()) << opened.error().describe();
    EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "rdp_state.db"));
    EXPECT_EQ(columns(opened->handle(), "servers"), kAllColumns);
    EXPECT_EQ(columns(opened->handle(), "settings"), (std::vector<std::string>{"key", "value"}));
    EXPECT_TRUE(tree(opened->handle()).empty());
}

TEST(Database, OutlineIsConvertedOnceAndDefaultsAdded) {
    TempHome home;
    // The tree follows from the levels alone: each row hangs under the nearest earlier row with a
    // smaller level, and positions count from 0 within each parent. B and C get parent 1 with
    // positions 0 and 1, D is the second top-level row, and F at level 2 goes under E although E
    // is not a folder.
    write_outline_db(home.data_dir(), {{"A", 1, 0}, {"B", 0, 1}, {"C", 0, 1}, {"D", 1, 0}, {"E", 0, 1}, {"F", 0, 2}});
    {
        auto opened = Database::open();
        ASSERT_TRUE(opened.ok()) << opened.error().describe();
        EXPECT_EQ(columns(opened->handle(), "servers"), kAllColumns);
        const std::vector<TreeRow> expected = {{1, -1, 0}, {2, 1, 0}, {3, 1, 1}, {4, -1, 1}, {5, 4, 0}, {6, 5, 0}};
        EXPECT_EQ(tree(opened->handle()), expected);
        // Row 2 is B. Its address and resolution come from the old table; the port, password,
        // switches, protocol and quality did not exist there, so these are the values the opening
        // has to supply.
        auto stmt = Statement::prepare(opened->handle(),
                                       "SELECT ip, port, password, enable_clipboard, enable_audio, security_protocol, "
                                       "quality, resolution FROM servers WHERE id = 2");
        ASSERT_TRUE(stmt->step().value());
        EXPECT_EQ(*stmt->column_text(0), "10.0.0.1");
        EXPECT_EQ(*stmt->column_text(1), "3389");
        EXPECT_EQ(*stmt->column_text(2), "");
        EXPECT_EQ(*stmt->column_integer(3), 1);
        EXPECT_EQ(*stmt->column_integer(4), 1);
        EXPECT_EQ(*stmt->column_text(5), "Auto");
        EXPECT_EQ(*stmt->column_text(6), "Medium");
        EXPECT_EQ(*stmt->column_text(7), "Adaptive");
        // Move E to the top level by hand: a second opening must not convert again.
        ASSERT_TRUE(db::exec(opened->handle(), "UPDATE servers SET parent_id = -1, position = 2 WHERE id = 5").ok());
    }
    // The first Database went out of scope with the block above, so this opening starts from what
    // is in the file.
    auto again = Database::open();
    ASSERT_TRUE(again.ok());
    // The edit by hand changed parent_id and position but left level alone. Only row 5 differs
    // from the first list, and F still points at E.
    const std::vector<TreeRow> expected = {{1, -1, 0}, {2, 1, 0}, {3, 1, 1}, {4, -1, 1}, {5, -1, 2}, {6, 5, 0}};
    EXPECT_EQ(tree(again->handle()), expected);
}

// B sits at level 2 with no level 1 above it, so it goes to A, the nearest earlier row with a
// smaller level. For C at level 1, B is deeper and is passed over, which makes C the second child
// of A at position 1.
TEST(Database, LevelJumpTakesNearestShallowerRow) {
    TempHome home;
    write_outline_db(home.data_dir(), {{"A", 1, 0}, {"B", 0, 2}, {"C", 0, 1}});
    auto opened = Database::open();
    ASSERT_TRUE(opened.ok());
    const std::vector<TreeRow> expected = {{1, -1, 0}, {2, 1, 0}, {3, 1, 1}};
    EXPECT_EQ(tree(opened->handle()), expected);
}

TEST(Database, OutlineWithUnreadableValuesIsNotConverted) {
    // SQLite accepts these values because the column type is only a preference: 'deep' stays text
    // and 1.5 stays a real number. The last one is 2^32 + 1, which cut to 32 bits would be 1, B's
    // proper level, so the damage would pass unnoticed.
    const char* damages[] = {
        // Cut to 32 bits this id would be 2: the conversion would rewrite row 2.
        "INSERT INTO servers (id, name, is_folder, is_expanded, level) VALUES (4294967298, 'X', 0, 0, 1)",
        "UPDATE servers SET level = 'deep' WHERE id = 2",
        "UPDATE servers SET level = 1.5 WHERE id = 2",
        "UPDATE servers SET level = 4294967297 WHERE id = 2",
    };
    for (const char* damage : damages) {
        // A fresh home for each round keeps one kind of damage out of the next.
        TempHome home;
        write_outline_db(home.data_dir(), {{"A", 1, 0}, {"B", 0, 1}});
        {
            // A plain connection does not run the conversion, so the damage goes into a table
            // still in its old form. The block closes the connection before the store opens the
            // file.
            auto h = db::open_database((home.data_dir() / "rdp_state.db").string());
            ASSERT_TRUE(h.ok());
            ASSERT_TRUE(db::exec(h->get(), damage).ok()) << damage;
        }
        auto opened = Database::open();
        EXPECT_FALSE(opened.ok()) << damage;
        auto h = db::open_database((home.data_dir() / "rdp_state.db").string());
        ASSERT_TRUE(h.ok());
        // Eight is the column count of the old table. Columns added before the bad value was
        // noticed, and not rolled back, would raise it.
        EXPECT_EQ(columns(h->get(), "servers").size(), 8u) << damage; // nothing converted or added
    }
}

// Both rows are at the top, since parent_id is left to its default. Read as an outline, 'c' at
// level 1 after 'f' at level 0 would become {2, 1, 0}, so the levels by themselves must not
// trigger a conversion.
TEST(Database, TopLevelTreeOfThisVersionIsKept) {
    TempHome home;
    {
        auto opened = Database::open();
        ASSERT_TRUE(opened.ok());
        // New rows get level 0 (folder) or 1 (connection) whatever their parent.
        ASSERT_TRUE(db::exec(opened->handle(), "INSERT INTO servers (name, is_folder, is_expanded, level, position) "
                                               "VALUES ('f', 1, 0, 0, 0), ('c', 0, 0, 1, 1)")
                        .ok());
    }
    auto again = Database::open();
    ASSERT_TRUE(again.ok());
    const std::vector<TreeRow> expected = {{1, -1, 0}, {2, -1, 1}};
    EXPECT_EQ(tree(again->handle()), expected);
}

TEST(Database, LockedFileIsNotTakenAsMigrated) {
    TempHome home;
    write_outline_db(home.data_dir(), {{"A", 1, 0}, {"B", 0, 1}});
    // Another process holds a write lock: the opening fails instead of skipping the conversion.
    auto other = db::open_database((home.data_dir() / "rdp_state.db").string());
    ASSERT_TRUE(other.ok());
    // With no waiting time, BEGIN EXCLUSIVE on this connection reports at once if it cannot get
    // the lock.
    sqlite3_busy_timeout(other->get(), 0);
    ASSERT_TRUE(db::exec(other->get(), "BEGIN EXCLUSIVE").ok());
    {
        // The store's busy timeout waits a few seconds, then reports the lock.
        auto opened = Database::open();
        EXPECT_FALSE(opened.ok());
    }
    // The rollback releases the lock with nothing written. The next opening must then convert as
    // usual, which shows that the failed one did not mark the file as done.
    ASSERT_TRUE(db::exec(other->get(), "ROLLBACK").ok());
    auto opened = Database::open();
    ASSERT_TRUE(opened.ok());
    const std::vector<TreeRow> expected = {{1, -1, 0}, {2, 1, 0}};
    EXPECT_EQ(tree(opened->handle()), expected);
}

TEST(Database, Failures) {
    TempHome home;
    {
        // The data directory is a file.
        std::filesystem::create_directories(home.data_dir().parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the opening runs into it.
        std::ofstream(home.data_dir()) << "x";
        auto opened = Database::open();
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().text, "Failed to create app data directory");
        // The main text names the step that failed, and the causes carry the reason underneath it.
        EXPECT_FALSE(opened.error().causes.empty());
        // The next case needs a directory at this same path.
        std::filesystem::remove(home.data_dir());
    }
    {
        // A file that is not a database: the SQLite error, and the file is left as it was.
        std::filesystem::create_directories(home.data_dir());
        // The file needs some content: SQLite takes an empty file for a new database and would
        // open it.
        std::ofstream(home.data_dir() / "rdp_state.db") << std::string(4096, 'z');
        auto opened = Database::open();
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().text, "file is not a database");
        EXPECT_EQ(std::filesystem::file_size(home.data_dir() / "rdp_state.db"), 4096u);
    }
}

TEST(Database, Settings) {
    TempHome home;
    auto opened = Database::open();
    ASSERT_TRUE(opened.ok());
    auto missing = opened->get_setting("toolbar_pinned");
    ASSERT_TRUE(missing.ok());
    // A setting that was never written is a success holding an empty optional, so callers can tell
    // it from a failed read.
    EXPECT_FALSE(missing.value().has_value());
    ASSERT_TRUE(opened->set_toolbar_pinned(true).ok());
    EXPECT_EQ(*opened->get_setting("toolbar_pinned").value(), "1");
    ASSERT_TRUE(opened->set_toolbar_pinned(false).ok());
    // The second write replaces the value stored under the same key.
    EXPECT_EQ(*opened->get_setting("toolbar_pinned").value(), "0");
}
