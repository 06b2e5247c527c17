// Fills a benchmark home through the application's own database code, so the schema is the one the
// application expects and it finds nothing to migrate at start.
#include "sidebar_home.h"

#include "db/database.h"

namespace sidebar_bench {

std::string seed_home(const std::filesystem::path& data_dir, int rows) {
    auto opened = db::Database::open_in(data_dir);
    if (!opened)
        return opened.error().describe();
    sqlite3* h = opened.value().handle();
    if (auto st = db::exec(h, "BEGIN"); !st)
        return st.error().describe();
    auto insert =
        db::Statement::prepare(h, "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, "
                                  "position, security_protocol) VALUES (?1, ?2, ?3, 1, 0, ?4, ?5, ?6)");
    if (!insert)
        return insert.error().describe();
    static const char* const kinds[] = {"alpha", "bravo", "delta"};
    static const char* const protocols[] = {"Auto", "NLA", "TLS", "RDP", "AAD"};
    for (int i = 1; i <= rows; ++i) {
        const bool folder = i % 10 == 1;
        const int parent = i % 100 == 1 ? -1 : folder ? i - (i - 1) % 100 : i - (i - 1) % 10;
        const std::string name = std::string(kinds[i % 3]) + (folder ? " group " : "-") + std::to_string(i);
        sqlite3_reset(insert->get());
        insert->bind(1, i).bind(2, name).bind(3, folder).bind(4, parent).bind(5, i).bind(6, protocols[i % 5]);
        if (auto st = insert->run(); !st)
            return st.error().describe();
    }
    if (auto st = db::exec(h, "COMMIT"); !st)
        return st.error().describe();
    return {};
}

} // namespace sidebar_bench
