// The tree, details and search handlers, raised as the window raises them on a headless window with a
// real database; the window's properties and the stored rows are checked afterwards.
#include <QObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

#include "app/controller.h"
#include "app/tree_model.h"
#include "log.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

namespace {

// Builds a window, database and controller for a test, which then calls the window's methods and
// compares properties, list rows, stored columns and captured log lines. SetUp works in dependency
// order: the log sink first, then window and database, then the controller and its handlers, and
// last the count of database references. Loading runs in the background, so a test that wants
// loaded values on the form has to call wait_for_loaders before it looks. Two mutexes guard the
// shared state, one for the database and one for the captured log, and the helpers that need one
// take it themselves. TearDown waits for the loaders before it removes the log sink.
class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sink captures this and can be called from loader threads, hence the mutex around the
        // push. TearDown replaces it before the fixture's members are destroyed.
        logging::init_with(logging::Filter(), false, [this](const std::string& line) {
            std::lock_guard lock(log_mutex);
            log.push_back(line);
        });
        window = MainWindow::create_headless();
        auto opened = db::Database::open();
        ASSERT_TRUE(opened.ok());
        c = Controller{window->weak(), std::make_shared<db::SharedDatabase>(std::move(opened.value())),
                       std::make_shared<SessionRegistries>()};
        // The lambda keeps its own copy of the controller, and with it a share of the database.
        // References held by handlers are therefore part of the normal count.
        window->on_theme_changed([c = c](bool dark) { on_theme_changed(c, dark); });
        window->on_toolbar_pin_changed([c = c](bool pinned) { on_toolbar_pin_changed(c, pinned); });
        connect_remaining_handlers(*window, c);
        // Must come after the handlers are connected, because their copies of the controller raise
        // the count. A value taken earlier would never be reached again and wait_for_loaders would
        // fail.
        refs_ = c.database.use_count();
    }
    void TearDown() override {
        wait_for_loaders();
        logging::init_with(logging::Filter::nothing(), false, nullptr);
    }

    // Every detached loader holds a reference to the database until its post is queued.
    void wait_for_loaders() {
        // A count back at the baseline means the loaders' results are queued, not yet applied; the
        // processEvents call that follows delivers them to the form. A failed ASSERT here leaves
        // just this helper, and the calling test goes on.
        ASSERT_TRUE(wait_until([&] { return c.database.use_count() == baseline_refs(); }));
        QCoreApplication::processEvents();
    }
    long baseline_refs() const { return refs_; }
    void clear_log() {
        std::lock_guard lock(log_mutex);
        log.clear();
    }
    // Reads the raw column, not the readable password that get_server_password returns, so a test
    // can tell whether the stored text was touched. A NULL column reads as an empty string, and a
    // missing row fails the expectation.
    std::string stored_password_text(int id) {
        std::lock_guard lock(c.database->mutex);
        auto stmt = db::Statement::prepare(db().handle(), "SELECT password FROM servers WHERE id = ?1");
        stmt->bind(1, id);
        EXPECT_TRUE(stmt->step().value());
        return stmt->column_text(0).value_or("");
    }

    // Takes no lock itself. The callers hold the database mutex for as long as they use the
    // reference.
    db::Database& db() { return c.database->db; }
    void sql(const std::string& text) {
        std::lock_guard lock(c.database->mutex);
        ASSERT_TRUE(db::exec(db().handle(), text.c_str()).ok()) << text;
    }
    std::vector<std::string> lines_containing(const std::string& part) {
        std::lock_guard lock(log_mutex);
        std::vector<std::string> out;
        for (const auto& l : log)
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }
    // Name and depth in display order, which is enough to see both the order and the nesting of
    // the tree.
    std::vector<std::pair<std::string, int>> shown() const {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& n : window->servers())
            out.emplace_back(n.name, n.depth);
        return out;
    }
    // Selects as the sidebar does before raising a handler.
    void select(int id, const std::string& name, bool folder) {
        // The three properties belong together: adding depends on which item is selected and on
        // whether it is a folder. An id of -1 means nothing is selected.
        window->set_selected_id(id);
        window->set_selected_name(name);
        window->set_selected_is_folder(folder);
    }
    // Returns the first node with that name, or -1 if there is none, so names looked up this way
    // should be unique within a test.
    int id_of(const std::string& name) {
        std::lock_guard lock(c.database->mutex);
        auto nodes = db().get_all_nodes();
        for (const auto& n : nodes.value())
            if (n.name == name)
                return n.id;
        return -1;
    }

    // Declared first, so it is constructed before the window and the database and destroyed after
    // them. The data directory has to outlive the open database file.
    TempHome home;
    MainWindowPtr window;
    Controller c;
    std::mutex log_mutex;
    std::vector<std::string> log;
    long refs_ = 0;
};

using Shown = std::vector<std::pair<std::string, int>>;

} // namespace

// Adding selects the new item, so the target of the next add depends on the previous one. A
// selected folder receives the item, a selected connection gets it as a sibling, and with no
// selection it goes to the top level.
TEST_F(ControllerTest, AddingFollowsTheSelection) {
    window->add_folder("  Work  ");
    EXPECT_EQ(window->selected_name(), "Work");
    EXPECT_TRUE(window->selected_is_folder());
    const int work = window->selected_id();

    // Values that differ from the expected -1 and empty string, so the checks after the add prove
    // a reset and do not pass by chance.
    window->set_active_tab(7);
    window->set_server_ip("kept");
    window->add_server("db1"); // into the selected folder
    EXPECT_EQ(window->selected_name(), "db1");
    EXPECT_FALSE(window->selected_is_folder());
    EXPECT_EQ(window->active_tab(), -1);
    EXPECT_EQ(window->server_ip(), ""); // the new row's, not what the form held

    window->add_server("db2"); // a connection is selected: beside it
    select(-1, "", false);
    window->add_server("top");
    window->add_folder("\t \n"); // blank: nothing
    EXPECT_EQ(shown(), (Shown{{"Work", 0}, {"db1", 1}, {"db2", 1}, {"top", 0}}));
    std::lock_guard lock(c.database->mutex);
    auto nodes = db().get_all_nodes().value();
    // A collapsed folder hides its children, so Work has to be stored as expanded for db1 and db2
    // to stay visible after the next refresh.
    EXPECT_TRUE(nodes[0].is_expanded);
    EXPECT_EQ(nodes[2].parent_id, work);
}

// The first connection differs from the defaults in all its fields, for example port 3390 against
// 3389 and both switches off. Any value left over from it would therefore show up in the checks on
// the second one.
TEST_F(ControllerTest, ANewConnectionShowsItsOwnDefaultsNotThePreviousOnes) {
    window->add_server("Filled");
    const int filled = window->selected_id();
    window->save_server_details(
        {filled, "10.1.2.3", "3390", "alice", "pw", "1920x1080", false, false, "TLS", "Best"});
    window->load_server_details(filled);
    wait_for_loaders();
    ASSERT_EQ(window->server_ip(), "10.1.2.3");

    window->add_server("Fresh");
    const int fresh = window->selected_id();
    ASSERT_NE(fresh, filled);
    EXPECT_EQ(window->selected_name(), "Fresh");
    // Every form property is what the loader would load for the new row, and the row agrees.
    EXPECT_EQ(window->server_ip(), "");
    EXPECT_EQ(window->server_port(), "3389");
    EXPECT_EQ(window->server_username(), "");
    EXPECT_EQ(window->server_password(), "");
    EXPECT_EQ(window->server_resolution(), "Adaptive");
    EXPECT_TRUE(window->server_clipboard());
    EXPECT_TRUE(window->server_audio());
    EXPECT_EQ(window->server_security(), "Auto");
    EXPECT_EQ(window->server_quality(), "Medium");
    {
        // The lock ends with this block because stored_password_text takes the same mutex.
        std::lock_guard lock(c.database->mutex);
        const db::ServerDetails stored = db().get_server_details(fresh);
        // Compares the row with a default-constructed ServerDetails, so the defaults of the struct
        // and those of the stored row have to stay equal.
        EXPECT_EQ(stored, db::ServerDetails{});
        EXPECT_EQ(stored.address, window->server_ip());
        EXPECT_EQ(stored.port, window->server_port());
        EXPECT_EQ(db().get_server_password(fresh).value(), "");
    }
    EXPECT_EQ(stored_password_text(fresh), "");
    // A load of the new row changes nothing the form shows.
    window->load_server_details(fresh);
    // Loading first blanks the port, so finding 3389 after the wait shows that it came from the
    // row and was not simply left on the form.
    wait_for_loaders();
    EXPECT_EQ(window->server_port(), "3389");
    EXPECT_EQ(window->server_security(), "Auto");
}

TEST_F(ControllerTest, AddingToAReadOnlyDatabaseIsShownAsAFailedSave) {
    window->add_folder("F");
    const int f = window->selected_id();
    const Shown before = shown();
    sql("PRAGMA query_only = ON");
    const struct {
        bool folder;
        const char* line;
    } cases[] = {{true, "Failed to add folder: "}, {false, "Failed to add server: "}};
    for (const auto& t : cases) {
        clear_log();
        window->set_connection_error("");
        if (t.folder)
            window->add_folder("new folder");
        else
            window->add_server("new connection");
        EXPECT_EQ(window->connection_error_title(), "Could not save");
        EXPECT_EQ(window->connection_error(), "Could not save the connection settings. Please try again.");
        EXPECT_EQ(lines_containing(t.line).size(), 1u);
        EXPECT_EQ(window->selected_id(), f);
        EXPECT_EQ(shown(), before);
    }
    sql("PRAGMA query_only = OFF");
}

TEST_F(ControllerTest, SavingUpdatesTheRowsTagInPlace) {
    window->add_folder("F");
    window->add_server("web");
    const int web = window->selected_id();
    window->add_server("db");
    const int dbs = window->selected_id();
    ServerListModel* model = window->state()->servers();
    // Counts signals by which a view would see rows rebuilt, added, removed or moved. A save must
    // raise none of them and report its change through dataChanged alone.
    int structural = 0;
    std::vector<std::pair<int, int>> changed;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [&] { ++structural; });
    QObject::connect(
        model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a.row(), b.row()); });
    // Looks in the rows currently shown. The dash marks an id that is not listed and cannot be
    // confused with a protocol name.
    auto tag_of = [&](int id) {
        for (const auto& n : window->servers())
            if (n.id == id)
                return n.security_protocol;
        return std::string("-");
    };

    // The stored, normalised protocol shows at once; only the saved row is touched.
    window->save_server_details({web, "h", "", "u", "", "Adaptive", true, true, "TLS", "Medium"});
    EXPECT_EQ(tag_of(web), "TLS");
    EXPECT_EQ(tag_of(dbs), "Auto");
    EXPECT_EQ(structural, 0);
    // The list is F in row 0, web in row 1 and db in row 2, so a save of web reports the range
    // from 1 to 1.
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{1, 1}}));
    // Protocol names are case-sensitive: the lower-case form is stored as Auto, and the list shows
    // that stored value instead of the text passed in.
    window->save_server_details({web, "h", "", "u", "", "Adaptive", true, true, "tls", "Medium"});
    EXPECT_EQ(tag_of(web), "Auto");

    // Search results stay search results.
    window->search_changed("db");
    const Shown found = shown();
    ASSERT_EQ(found, (Shown{{"db", 0}}));
    // The search itself changed the model, so both records start afresh before the save.
    changed.clear();
    structural = 0;
    window->save_server_details({dbs, "h", "", "u", "", "Adaptive", true, true, "NLA", "Medium"});
    EXPECT_EQ(shown(), found);
    EXPECT_EQ(tag_of(dbs), "NLA");
    EXPECT_EQ(structural, 0);
    EXPECT_EQ(changed.size(), 1u);

    // A failed save changes no tag.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON servers BEGIN SELECT RAISE(ABORT, 'read-only copy'); END");
    // The trigger aborts the update, so the tag must stay NLA. The list may change only after the
    // database has accepted the row.
    window->save_server_details({dbs, "h", "", "u", "", "Adaptive", true, true, "RDP", "Medium"});
    EXPECT_EQ(tag_of(dbs), "NLA");
    sql("DROP TRIGGER refuse");
}

TEST_F(ControllerTest, RenameDeleteAndToggle) {
    window->add_folder("F");
    const int f = window->selected_id();
    window->add_server("a");
    // With a selected, G lands beside it inside F, and b then goes into G. That gives depths 0, 1,
    // 1 and 2.
    window->add_folder("G");
    window->add_server("b");
    window->edit_item(f, "  Renamed ");
    EXPECT_EQ(shown(), (Shown{{"Renamed", 0}, {"a", 1}, {"G", 1}, {"b", 2}}));
    // A name that is blank after trimming is ignored, so the earlier one stays.
    window->edit_item(f, "   ");
    EXPECT_EQ(shown()[0].first, "Renamed");

    window->toggle_folder(f);
    EXPECT_EQ(shown(), (Shown{{"Renamed", 0}}));
    window->toggle_folder(f);

    // The last add left b selected. Selecting the folder lets the checks below see that deleting
    // the selected item also clears the selection.
    select(f, "Renamed", true);
    clear_log();
    // Deleting a folder takes its whole subtree, here Renamed, a, G and b, which is where the four
    // log lines come from.
    window->delete_item(f);
    EXPECT_EQ(window->selected_id(), -1);
    EXPECT_EQ(window->selected_name(), "");
    EXPECT_TRUE(shown().empty());
    // One credential-store delete per row removed, each finding nothing to delete.
    EXPECT_EQ(lines_containing(
                  "Failed to delete credential from keyring: No matching entry found in secure storage")
                  .size(),
              4u);
}

TEST_F(ControllerTest, MovesAndTheCycleGuard) {
    window->add_folder("outer");
    const int outer = window->selected_id();
    window->add_folder("inner");
    const int inner = window->selected_id();
    select(-1, "", false);
    window->add_server("s");
    const int s = window->selected_id();

    // The first two moves would put a folder into itself or into its own child, and they log a
    // refusal. The other four fail earlier because the dragged text is no valid id: a leading
    // space, trailing letters, nothing at all, or a number too large for a 32-bit int. They leave
    // no cycle line.
    const struct {
        std::string dragged;
        int target;
        bool cycle;
    } refused[] = {
        {std::to_string(outer), outer, true},
        {std::to_string(outer), inner, true},
        {" " + std::to_string(s), outer, false},
        {std::to_string(s) + "x", outer, false},
        {"", outer, false},
        {"99999999999", outer, false},
    };
    const Shown before = shown();
    for (const auto& r : refused) {
        clear_log();
        window->move_item(r.dragged, r.target);
        EXPECT_EQ(shown(), before) << r.dragged;
        EXPECT_EQ(lines_containing("Prevented cycle: moving " + r.dragged + " into descendant " +
                                   std::to_string(r.target))
                      .size(),
                  r.cycle ? 1u : 0u)
            << r.dragged;
    }

    // A leading plus sign is accepted as part of the number, unlike the leading space above.
    window->move_item("+" + std::to_string(s), inner);
    EXPECT_EQ(shown(), (Shown{{"outer", 0}, {"inner", 1}, {"s", 2}}));
    // A target of -1 means the top level. The folder takes its contents along, so s goes from
    // depth 2 to depth 1.
    window->move_item(std::to_string(inner), -1);
    EXPECT_EQ(shown(), (Shown{{"outer", 0}, {"inner", 0}, {"s", 1}}));
}

TEST_F(ControllerTest, SearchFiltersByNameAndClearingRestoresTheTree) {
    window->add_folder("Servers");
    window->add_server("Webserver");
    window->add_folder("Deep");
    window->add_server("my-web");
    const int deep = id_of("Deep");
    window->toggle_folder(deep); // collapse: the match inside must still be found
    select(-1, "", false);
    // The one name containing a space, and it has no letter e, so it separates two of the searches
    // below. Its address contains "example", which must not match.
    window->add_server("db with blank");
    window->save_server_details(
        {window->selected_id(), "web.example", "", "", "", "Adaptive", true, true, "Auto", "Medium"});
    // Taken with Deep collapsed, so my-web is missing here even though searches find it.
    const Shown full = shown();

    // Matches come back as a flat list at depth 0, ignore case and include folders. A single space
    // is a real search text and is not trimmed away, while an empty text restores the tree with
    // its collapsed folders.
    const struct {
        std::string text;
        Shown rows;
    } cases[] = {
        {"WEB", {{"Webserver", 0}, {"my-web", 0}}},
        {"e", {{"Servers", 0}, {"Webserver", 0}, {"Deep", 0}, {"my-web", 0}}},
        {" ", {{"db with blank", 0}}},
        {"example", {}}, // addresses are not searched
        {"", full},
    };
    for (const auto& t : cases) {
        window->search_changed(t.text);
        EXPECT_EQ(shown(), t.rows) << "'" << t.text << "'";
    }
    window->search_changed("web");
    window->add_folder("new"); // any change of the tree brings the full tree back
    EXPECT_EQ(shown().size(), full.size() + 1);
}

TEST_F(ControllerTest, ADamagedTreeKeepsTheRowsShownAndSaysWhy) {
    window->add_server("a");
    const int a = window->selected_id();
    const Shown before = shown();
    // A table the tree cannot be read from at all (a damaged row alone is left out instead).
    sql("ALTER TABLE servers RENAME COLUMN position TO pos");
    // The refresh after the rename cannot read the tree, so the list keeps showing the old name
    // instead of going empty.
    window->edit_item(a, "b");
    EXPECT_EQ(shown(), before);
    auto lines = lines_containing("Failed to refresh server tree: ");
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("position"), std::string::npos);
    // A search that cannot read the table leaves the rows alone as well.
    window->search_changed("a");
    EXPECT_EQ(shown(), before);
}

// Rows of a file changed by other means: a damaged row hides only itself, and a readable row whose parent
// cannot be shown (a damaged or missing row, itself, a loop of folders, a connection) is shown at the top
// level. What is below a collapsed folder stays there. The file itself is not changed.
TEST_F(ControllerTest, EveryReadableRowOfADamagedTreeIsShown) {
    struct Case {
        const char* name;
        const char* rows; // (id, name, is_folder, is_expanded, parent_id, position)
        Shown shown;
        size_t damaged;
    };
    const Case cases[] = {
        {"folder with an unreadable expanded flag",
         "(1, 'Broken', 1, 'yes', -1, 1), (2, 'inside', 0, 0, 1, 1), (3, 'after', 0, 0, -1, 2)",
         {{"inside", 0}, {"after", 0}},
         1},
        {"parent with an unreadable parent",
         "(1, 'Lost', 1, 1, 'one', 1), (2, 'inside', 0, 0, 1, 1), (3, 'deeper', 1, 1, 1, 2), (4, 'leaf', 0, "
         "0, 3, 1)",
         {{"inside", 0}, {"deeper", 0}, {"leaf", 1}},
         1},
        {"missing parent",
         "(1, 'top', 0, 0, -1, 1), (2, 'orphan', 0, 0, 99, 1)",
         {{"top", 0}, {"orphan", 0}},
         0},
        {"own parent", "(1, 'Self', 1, 1, 1, 1), (2, 'inside', 0, 0, 1, 1)", {{"Self", 0}, {"inside", 1}}, 0},
        {"loop of two folders",
         "(1, 'A', 1, 1, 2, 1), (2, 'B', 1, 1, 1, 1), (3, 'in B', 0, 0, 2, 2)",
         {{"A", 0}, {"B", 1}, {"in B", 2}},
         0},
        {"loop of three folders below a good one",
         "(1, 'Good', 1, 1, -1, 1), (2, 'x', 0, 0, 1, 1), (3, 'C', 1, 0, 5, 1), (4, 'D', 1, 1, 3, 1), "
         "(5, 'E', 1, 1, 4, 1)",
         {{"Good", 0}, {"x", 1}, {"C", 0}},
         0},
        {"connection as parent",
         "(1, 'conn', 0, 0, -1, 1), (2, 'under', 0, 0, 1, 1)",
         {{"conn", 0}, {"under", 0}},
         0},
        {"collapsed folder keeps its rows",
         "(1, 'Closed', 1, 0, -1, 1), (2, 'inside', 0, 0, 1, 1)",
         {{"Closed", 0}},
         0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        sql("DELETE FROM servers");
        sql(std::string("INSERT INTO servers (id, name, is_folder, is_expanded, parent_id, position, level) "
                        "SELECT column1, column2, column3, column4, column5, column6, 0 FROM (VALUES ") +
            t.rows + ")");
        auto stored = [&] {
            std::lock_guard lock(c.database->mutex);
            auto stmt = db::Statement::prepare(
                db().handle(),
                "SELECT group_concat(quote(id) || quote(is_expanded) || quote(parent_id), ' ') "
                "FROM servers");
            EXPECT_TRUE(stmt->step().value());
            return stmt->column_text(0).value_or("");
        };
        const std::string before = stored();
        clear_log();
        {
            std::lock_guard lock(c.database->mutex);
            ASSERT_TRUE(refresh_servers_list(*window, db()).ok());
        }
        EXPECT_EQ(shown(), t.shown);
        EXPECT_EQ(lines_containing("Skipped damaged row").size(), t.damaged);
        window->search_changed("");
        EXPECT_EQ(shown(), t.shown) << "the cleared search";
        EXPECT_EQ(stored(), before);
    }
}

TEST_F(ControllerTest, WindowSettingsAreStored) {
    window->theme_changed(true);
    window->toolbar_pin_changed(true);
    // The outer value is the result of the read and the optional inside it tells whether the
    // setting exists, so a missing key would differ from an empty one.
    std::lock_guard lock(c.database->mutex);
    EXPECT_EQ(db().get_setting("theme").value(), std::optional<std::string>("dark"));
    EXPECT_EQ(db().get_setting("toolbar_pinned").value(), std::optional<std::string>("1"));
}

TEST_F(ControllerTest, LoadingShowsTheResetThenTheStoredValues) {
    window->add_server("A");
    const int a = window->selected_id();
    window->save_server_details(
        {a, "10.0.0.5", "3390", "alice", "pw-A", "1024x768", false, true, "NLA", "Good"});
    // Edits the form so that the reset can be seen: without it, a load that skipped the reset
    // could pass unnoticed.
    window->set_server_ip("edited");
    window->set_server_port("1");

    // The call resets the form at once and leaves reading to the loader. Its result needs the
    // event loop, which does not run before wait_for_loaders, so the checks in between reliably
    // see the reset. The port is then empty, not 3389.
    window->load_server_details(a);
    // Before the loader posts, the form shows the reset values.
    EXPECT_EQ(window->server_ip(), "");
    EXPECT_EQ(window->server_port(), "");
    EXPECT_EQ(window->server_resolution(), "Adaptive");
    wait_for_loaders();
    EXPECT_EQ(window->server_ip(), "10.0.0.5");
    EXPECT_EQ(window->server_port(), "3390");
    EXPECT_EQ(window->server_username(), "alice");
    EXPECT_EQ(window->server_password(), "pw-A");
    EXPECT_EQ(window->server_resolution(), "1024x768");
    EXPECT_FALSE(window->server_clipboard());
    EXPECT_TRUE(window->server_audio());
    EXPECT_EQ(window->server_security(), "NLA");
    EXPECT_EQ(window->server_quality(), "Good");
    // The credential store never has the entry, and that is not worth a line.
    EXPECT_TRUE(lines_containing("keyring").empty());
}

TEST_F(ControllerTest, OnlyTheStillSelectedConnectionReachesTheForm) {
    window->add_server("A");
    const int a = window->selected_id();
    window->save_server_details({a, "host-a", "1001", "ua", "pa", "Adaptive", true, true, "Auto", "Medium"});
    select(-1, "", false);
    window->add_server("B");
    const int b = window->selected_id();
    window->save_server_details({b, "host-b", "1002", "ub", "pb", "Adaptive", true, true, "Auto", "Medium"});
    select(-1, "", false);
    window->add_folder("F");
    const int f = window->selected_id();

    // Records each change of the address. The final value alone would not reveal that host-a had
    // appeared for a moment before host-b replaced it.
    std::vector<std::string> seen;
    QObject::connect(window->state(), &WindowState::server_ip_changed,
                     [&] { seen.push_back(window->server_ip()); });
    {
        // Both loaders wait for the database until both selections are made.
        std::lock_guard hold(c.database->mutex);
        // While the mutex is held neither loader can read its row. By the time the result for A
        // arrives, B is selected, so it has to be dropped.
        select(a, "A", false);
        window->load_server_details(a);
        select(b, "B", false);
        window->load_server_details(b);
    }
    wait_for_loaders();
    EXPECT_EQ(window->server_ip(), "host-b");
    EXPECT_EQ(window->server_password(), "pb");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "host-a"), 0);

    // A folder selected meanwhile: nothing reaches the form.
    {
        // The same arrangement with a folder as the later selection. No second load follows, so
        // the form keeps the blank values from the reset.
        std::lock_guard hold(c.database->mutex);
        select(a, "A", false);
        window->load_server_details(a);
        select(f, "F", true);
    }
    wait_for_loaders();
    EXPECT_EQ(window->server_ip(), ""); // still the reset of the last load
}

TEST_F(ControllerTest, FailedSaveShowsTheErrorAndKeepsThePassword) {
    window->add_server("A");
    const int a = window->selected_id();
    window->save_server_details({a, "h", "", "u", "first", "Adaptive", true, true, "Auto", "Medium"});
    EXPECT_EQ(window->toast_message(), "Saved ✓");
    window->set_toast_message("");

    // Settings refused by the file.
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF ip ON servers BEGIN SELECT RAISE(ABORT, 'read-only copy'); "
        "END");
    window->save_server_details({a, "h2", "", "u", "second", "Adaptive", true, true, "Auto", "Medium"});
    EXPECT_EQ(window->toast_message(), "");
    EXPECT_EQ(window->connection_error_title(), "Could not save");
    EXPECT_EQ(window->connection_error(), "Could not save the connection settings. Please try again.");
    EXPECT_EQ(lines_containing("Failed to save server details: read-only copy").size(), 1u);
    sql("DROP TRIGGER refuse");
    window->set_connection_error("");

    // A password that cannot be encrypted: the stored one stays and the user is told.
    const auto key = home.data_dir() / "credentials.key";
    const std::string before = stored_password_text(a);
    ASSERT_FALSE(before.empty());
    std::filesystem::remove(key);
    std::filesystem::create_directory(key);
    window->save_server_details({a, "h3", "", "u", "third", "Adaptive", true, true, "Auto", "Medium"});
    EXPECT_EQ(window->toast_message(), "");
    EXPECT_EQ(window->connection_error(), "Could not save the connection settings. Please try again.");
    EXPECT_EQ(lines_containing("Failed to save password to local encrypted fallback: ").size(), 1u);
    std::filesystem::remove(key);
    EXPECT_EQ(stored_password_text(a), before);
    std::lock_guard lock(c.database->mutex);
    EXPECT_EQ(db().get_server_details(a).address, "h3"); // the settings themselves were stored
}

TEST_F(ControllerTest, AnUnreadableKeyShowsNoPasswordFailsSavesAndIsKept) {
    window->add_server("A");
    const int a = window->selected_id();
    window->save_server_details({a, "h", "", "u", "kept secret", "Adaptive", true, true, "Auto", "Medium"});
    const auto key = home.data_dir() / "credentials.key";
    // Moved aside and not deleted, since the stored password can be read again only with this same
    // key.
    std::filesystem::rename(key, home.data_dir() / "aside");
    std::filesystem::create_directory(key); // exists, cannot be read
    clear_log();

    window->load_server_details(a);
    wait_for_loaders();
    EXPECT_EQ(window->server_ip(), "h");
    EXPECT_EQ(window->server_password(), "");
    EXPECT_EQ(lines_containing("Failed to read the password key").size(), 1u);
    window->save_server_details({a, "h", "", "u", "kept secret", "Adaptive", true, true, "Auto", "Medium"});
    EXPECT_EQ(window->connection_error(), "Could not save the connection settings. Please try again.");
    // The failed save must not put a new key in place of the unreadable one, as that would make
    // the passwords already stored unreadable for good.
    EXPECT_TRUE(std::filesystem::is_directory(key));

    // Mended by hand: the password saved before is there again.
    std::filesystem::remove(key);
    std::filesystem::rename(home.data_dir() / "aside", key);
    window->load_server_details(a);
    wait_for_loaders();
    EXPECT_EQ(window->server_password(), "kept secret");
}

TEST_F(ControllerTest, SavingAnEmptyPasswordClearsIt) {
    window->add_server("A");
    const int a = window->selected_id();
    window->save_server_details({a, "h", "", "u", "secret", "Adaptive", true, true, "Auto", "Medium"});
    // An empty password is a value to be stored, not a sign to keep the old one.
    window->save_server_details({a, "h", "", "u", "", "Adaptive", true, true, "Auto", "Medium"});
    EXPECT_EQ(window->toast_message(), "Saved ✓");
    std::lock_guard lock(c.database->mutex);
    EXPECT_EQ(db().get_server_password(a).value(), "");
}

TEST_F(ControllerTest, SavingAConnectionDeletedMeanwhileIsNotASave) {
    window->add_server("A");
    const int a = window->selected_id();
    // Removes the row behind the window's back. An UPDATE that matches no row is not an SQL error,
    // so the handler has to notice the missing row itself to avoid reporting a save.
    sql("DELETE FROM servers WHERE id = " + std::to_string(a));
    window->save_server_details({a, "h", "", "u", "pw", "Adaptive", true, true, "Auto", "Medium"});
    EXPECT_EQ(window->toast_message(), "");
    EXPECT_EQ(window->connection_error(), "Could not save the connection settings. Please try again.");
    EXPECT_EQ(lines_containing("Failed to save server details: the connection no longer exists").size(), 1u);
}

namespace {

// Binary mode keeps the bytes unchanged by newline translation. A file that cannot be opened
// yields an empty string.
std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A data file changed by other means: one row with text in `parent_id`, one with a NULL name (in a table
// made without NOT NULL). The sidebar shows every other row and says which rows it left out.
TEST(DamagedRows, OneTextParentAndOneNullNameHideOnlyThemselves) {
    TempHome home;
    std::filesystem::create_directories(home.data_dir());
    const auto file = home.data_dir() / "rdp_state.db";
    {
        auto handle = db::open_database(file.string());
        ASSERT_TRUE(handle.ok());
        for (const char* text : {
                 "CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                 "is_folder INTEGER NOT NULL, is_expanded INTEGER NOT NULL, level INTEGER NOT NULL, "
                 "ip TEXT DEFAULT '', username TEXT DEFAULT '', resolution TEXT DEFAULT 'Adaptive', "
                 "parent_id INTEGER DEFAULT -1, position INTEGER DEFAULT 0, port TEXT DEFAULT '3389', "
                 "password TEXT DEFAULT '', enable_clipboard INTEGER DEFAULT 1, enable_audio INTEGER DEFAULT "
                 "1, "
                 "security_protocol TEXT DEFAULT 'Auto', quality TEXT DEFAULT 'Medium')",
                 "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                 "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position) VALUES "
                 "(1, 'Work', 1, 1, 0, -1, 1), (2, 'web', 0, 0, 1, 1, 1), (3, 'lost', 0, 0, 1, 'one', 2), "
                 "(4, NULL, 0, 0, 1, -1, 2), (5, 'db', 0, 0, 1, -1, 3)",
             })
            ASSERT_TRUE(db::exec(handle->get(), text).ok()) << text;
    }
    // As this version leaves them: the lines below are the damaged rows' alone.
    std::filesystem::permissions(home.data_dir(), std::filesystem::perms(0700));
    std::filesystem::permissions(file, std::filesystem::perms(0600));
    const std::string before = file_bytes(file);

    std::vector<std::string> log;
    std::mutex log_mutex;
    logging::init_with(logging::Filter(), false, [&](const std::string& line) {
        std::lock_guard lock(log_mutex);
        log.push_back(line);
    });
    auto count = [&](const std::string& part) {
        std::lock_guard lock(log_mutex);
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.find(part) != l.npos; });
    };
    {
        auto window = MainWindow::create_headless();
        auto opened = db::Database::open();
        ASSERT_TRUE(opened.ok()) << opened.error().describe();
        Controller c{window->weak(), std::make_shared<db::SharedDatabase>(std::move(opened.value())),
                     std::make_shared<SessionRegistries>()};
        connect_remaining_handlers(*window, c);
        auto shown = [&] {
            std::vector<std::pair<std::string, int>> out;
            for (const auto& n : window->servers())
                out.emplace_back(n.name, n.depth);
            return out;
        };
        {
            // As start-up fills the tree.
            std::lock_guard lock(c.database->mutex);
            ASSERT_TRUE(refresh_servers_list(*window, c.database->db).ok());
        }
        EXPECT_EQ(shown(), (Shown{{"Work", 0}, {"web", 1}, {"db", 0}}));
        EXPECT_EQ(count(" WARN "), 2);
        EXPECT_EQ(count("Skipped damaged row 3 of the connection tree: its parent_id cannot be read"), 1);
        EXPECT_EQ(count("Skipped damaged row 4 of the connection tree: its name cannot be read"), 1);
        EXPECT_EQ(count(" ERROR "), 0);
        EXPECT_EQ(file_bytes(file), before); // reading changed nothing

        // Items added later are shown; the damaged rows stay in the file as they were.
        window->add_server("new");
        EXPECT_EQ(shown(), (Shown{{"Work", 0}, {"web", 1}, {"db", 0}, {"new", 0}}));
        window->search_changed("e"); // a search skips them too, without more lines
        EXPECT_EQ(shown(), (Shown{{"web", 0}, {"new", 0}}));
        EXPECT_EQ(count(" WARN "), 4); // the add's refresh names them again
        std::lock_guard lock(c.database->mutex);
        auto stmt = db::Statement::prepare(
            c.database->db.handle(),
            "SELECT quote(parent_id), quote(name) FROM servers WHERE id IN (3, 4) ORDER BY id");
        ASSERT_TRUE(stmt->step().value());
        EXPECT_EQ(stmt->column_text(0), "'one'");
        ASSERT_TRUE(stmt->step().value());
        EXPECT_EQ(stmt->column_text(1), "NULL");
    }
    logging::init_with(logging::Filter::nothing(), false, nullptr);
}
