// Times the tree's hot paths on a database of 10,000 folders and connections, against the floor of
// one SELECT of every row. Run by hand: build/bench/bench_tree
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/controller.h"
#include "app/tree_model.h"
#include "db/database.h"
#include "log.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the callable exactly once, so it also suits operations that change state and cannot be
// repeated, such as the move and the delete in main.
template <class F> double time_ms(F&& f) {
    const auto start = Clock::now();
    f();
    return ms_since(start);
}

// Keeps the fastest run, the one least disturbed by other load on the machine. The callable runs
// again on whatever state its previous run left behind.
template <class F> double best_of(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, time_ms(f));
    return best;
}

// Ends the process with status 1 on failure, so callers carry on without checking anything.
void must(const Status& st, const char* what) {
    if (!st) {
        std::fprintf(stderr, "%s: %s\n", what, st.error().text.c_str());
        std::exit(1);
    }
}

// 10,000 rows: a folder "Bulk" holding 1,000 items of its own, the rest spread at random over folders
// down to depth 6. Every folder is expanded, so every row is visible.
int fill(db::Database& d) {
    // One transaction spans all the inserts, which spares a commit per row.
    must(db::exec(d.handle(), "BEGIN"), "begin");
    auto insert =
        db::Statement::prepare(d.handle(), "INSERT INTO servers (name, is_folder, is_expanded, level, "
                                           "parent_id, position) VALUES (?1, ?2, 1, 0, ?3, ?4)");
    struct Folder {
        int id;
        int depth;
        int children;
    };
    // Entry 0 stands for the root: its id -1 becomes the parent_id of top-level rows, and its
    // depth -1 puts them at depth 0.
    std::vector<Folder> folders{{-1, -1, 0}};
    // The fixed seed, used with plain remainders instead of library distributions, gives the same
    // tree on every run.
    std::mt19937 rng(42);
    int bulk = -1;
    auto add = [&](const std::string& name, bool folder, size_t parent_index) {
        Folder& parent = folders[parent_index];
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(insert->get());
        // Positions count from 1 within each parent, in order of insertion.
        insert->bind(1, name).bind(2, folder ? 1 : 0).bind(3, parent.id).bind(4, ++parent.children);
        must(insert->run(), "insert");
        const int id = int(sqlite3_last_insert_rowid(d.handle()));
        // Only folders at depth 0 to 4 can receive children, so the deepest rows lie at depth 5,
        // counting top-level rows as 0. The push may reallocate the vector, so the parent
        // reference must not be used after it.
        if (folder && parent.depth + 1 < 5)
            folders.push_back({id, parent.depth + 1, 0});
        return id;
    };
    // 8,999 rows here, the bulk folder and its 1,000 rows make 10,000. Until the first folder
    // turns up, the root is the only possible parent.
    for (int i = 0; i < 8999; ++i) {
        const bool folder = rng() % 10 < 2;
        const size_t parent = rng() % folders.size();
        add((folder ? "Folder " : "Server ") + std::to_string(i), folder, parent);
    }
    // The bulk folder sits at depth 1 and holds 1,000 rows down to depth 6.
    bulk = add("Bulk", true, 1);
    const size_t bulk_index = folders.size() - 1;
    // Holds indices into folders, which stay valid as that vector grows.
    std::vector<size_t> bulk_folders{bulk_index};
    for (int i = 0; i < 1000; ++i) {
        const bool folder = i % 10 == 0;
        const size_t parent = bulk_folders[rng() % bulk_folders.size()];
        const size_t before = folders.size();
        add((folder ? "Bulk folder " : "Bulk server ") + std::to_string(i), folder, parent);
        // A folder too deep to take children was not registered, so growth of the vector, not the
        // folder flag, decides.
        if (folders.size() > before)
            bulk_folders.push_back(folders.size() - 1);
    }
    must(db::exec(d.handle(), "COMMIT"), "commit");
    return bulk;
}

double floor_select(sqlite3* h) {
    return best_of(5, [&] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            h, "SELECT id, name, is_folder, is_expanded, parent_id, position, security_protocol FROM servers",
            -1, &stmt, nullptr);
        // Mixes ids with text lengths, and a parent_id of -1 wraps round; it matters only that the
        // columns are read and the sum is used.
        size_t bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            bytes += size_t(sqlite3_column_int(stmt, 0));
            bytes += size_t(sqlite3_column_bytes(stmt, 1));
            bytes += size_t(sqlite3_column_int(stmt, 4));
            bytes += size_t(sqlite3_column_bytes(stmt, 6));
        }
        sqlite3_finalize(stmt);
        if (bytes == 0)
            std::abort();
    });
}

} // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, which picks its platform plugin when constructed. A value
    // set by the caller wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    logging::init_with(logging::Filter::nothing(), false, nullptr);

    char dir_template[] = "/tmp/norvak-bench-XXXXXX";
    if (!mkdtemp(dir_template))
        return 1;
    const std::filesystem::path dir(dir_template);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);

    auto opened = db::Database::open_in(dir / "norvakrdp");
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().describe().c_str());
        return 1;
    }
    auto shared = std::make_shared<db::SharedDatabase>(std::move(opened.value()));
    const int bulk = fill(shared->db);
    auto window = MainWindow::create_headless();
    Controller c{window->weak(), shared, std::make_shared<SessionRegistries>()};

    const double floor = floor_select(shared->db.handle());
    // Timed once, since any later call finds the list already filled.
    const double first_fill = time_ms([&] { must(refresh_servers_list(*window, shared->db), "refresh"); });
    const size_t rows = window->servers().size();
    const double refresh = best_of(5, [&] { must(refresh_servers_list(*window, shared->db), "refresh"); });

    // Keystrokes: the first letter turns the whole tree into a result list in another order; later ones
    // narrow it. Each starts from what the window showed before it.
    double first_key = 0, narrowing_key = 0, clearing_key = 0;
    // Each round ends with an empty search, so the next one starts from the whole tree again.
    for (int i = 0; i < 5; ++i) {
        const double a = time_ms([&] { on_search_changed(c, "S"); });
        const double b = time_ms([&] { on_search_changed(c, "Se"); });
        const double d = time_ms([&] { on_search_changed(c, "Server 12"); });
        const double e = time_ms([&] { on_search_changed(c, ""); });
        first_key = i ? std::min(first_key, a) : a;
        // Takes the slower of the two narrowing steps in a round, then the best round: 3 and 5 ms,
        // then 4 and 2 ms, give 4.
        narrowing_key = i ? std::min(narrowing_key, std::max(b, d)) : std::max(b, d);
        clearing_key = i ? std::min(clearing_key, e) : e;
    }
    // Runs before the delete, which needs the same folder; -1 is the parent id that top-level rows
    // carry.
    const double move = time_ms([&] { on_move_item(c, std::to_string(bulk), -1); });
    const size_t before_delete = window->servers().size();
    const double remove = time_ms([&] { on_delete_item(c, bulk); });
    const size_t after_delete = window->servers().size();

    std::printf("rows visible: %zu; bulk folder removed %zu rows\n", rows, before_delete - after_delete);
    std::printf("%-34s %9s %9s\n", "operation", "ms", "x floor");
    // With a floor of 4 ms, an operation of 10 ms prints as 2.5.
    auto line = [&](const char* what, double ms) {
        std::printf("%-34s %9.2f %9.1f\n", what, ms, ms / floor);
    };
    line("SELECT of all rows (floor)", floor);
    line("refresh_servers_list, first fill", first_fill);
    line("refresh_servers_list, tree shown", refresh);
    line("search: first keystroke", first_key);
    line("search: narrowing keystroke", narrowing_key);
    line("search: cleared", clearing_key);
    line("move of a 1,000-item folder", move);
    line("delete of a 1,000-item folder", remove);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
