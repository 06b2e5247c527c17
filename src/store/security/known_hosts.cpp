// "known_hosts.db": opening the file, reading a pin and writing one.
#include "security/known_hosts.h"

#include <system_error>

#include "paths.h"

namespace tofu::store {
namespace {

// Keeps one certificate pin per host and port in a SQLite file. open_in prepares the directory,
// the file and the table and hands the connection to the caller, who passes it to read_pin and
// pin. Errors come back as values, and a missing pin is told apart from a failed read.
constexpr const char* kCreateTable = "CREATE TABLE IF NOT EXISTS known_hosts (\n"
                                     "    host TEXT NOT NULL,\n"
                                     "    port INTEGER NOT NULL,\n"
                                     "    fingerprint TEXT NOT NULL,\n"
                                     "    subject TEXT NOT NULL DEFAULT '',\n"
                                     "    issuer TEXT NOT NULL DEFAULT '',\n"
                                     "    pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),\n"
                                     "    PRIMARY KEY (host, port)\n"
                                     ")";

// Tables written before subject and issuer were kept lack these columns; where they exist the
// statements fail, which is expected and ignored.
constexpr const char* kAddSubject = "ALTER TABLE known_hosts ADD COLUMN subject TEXT NOT NULL DEFAULT ''";
constexpr const char* kAddIssuer = "ALTER TABLE known_hosts ADD COLUMN issuer TEXT NOT NULL DEFAULT ''";

// read_pin takes these columns by index, so their order here must match its column numbers.
constexpr const char* kSelectPin =
    "SELECT fingerprint, subject, issuer FROM known_hosts WHERE host = ?1 AND port = ?2";

// The primary key is host and port, so a second pin for the same pair replaces the row. pinned_at
// is not listed, which makes its default run again and store the new time.
constexpr const char* kInsertPin =
    "INSERT OR REPLACE INTO known_hosts (host, port, fingerprint, subject, issuer)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5)";

} // namespace

Result<db::DbPtr> open_in(const std::filesystem::path& data_dir) {
    if (std::error_code ec = paths::ensure_private_dir(data_dir))
        return Error("Failed to create the data directory " + data_dir.string(), ec.message());

    const std::string path = (data_dir / kFileName).string();
    paths::ensure_private_file(path);
    auto handle = db::open_database(path);
    if (!handle)
        return Error("Failed to open " + path, handle.error().text);
    if (auto st = db::exec(handle->get(), kCreateTable); !st)
        return Error("Failed to create the known_hosts table in " + path, st.error().text);
    (void)db::exec(handle->get(), kAddSubject);
    (void)db::exec(handle->get(), kAddIssuer);
    return std::move(handle.value());
}

Result<std::optional<PinnedCertificate>> read_pin(sqlite3* db, const std::string& host, uint16_t port) {
    auto stmt = db::Statement::prepare(db, kSelectPin);
    if (!stmt)
        return stmt.error();
    stmt->bind(1, host).bind(2, static_cast<int64_t>(port));
    auto row = stmt->step();
    if (!row)
        return row.error();
    // No row is a normal answer, an empty optional inside a successful Result.
    if (!row.value())
        return std::optional<PinnedCertificate>();
    auto fingerprint = stmt->column_text(0);
    auto subject = stmt->column_text(1);
    auto issuer = stmt->column_text(2);
    // A row that exists but cannot be read is an error, so it is not mistaken for a host without a
    // pin.
    if (!fingerprint || !subject || !issuer)
        return Error("the stored pin is not text");
    return std::optional<PinnedCertificate>(PinnedCertificate{*fingerprint, *subject, *issuer});
}

Status pin(sqlite3* db, const std::string& host, uint16_t port, const std::string& fingerprint,
           const std::string& subject, const std::string& issuer) {
    auto stmt = db::Statement::prepare(db, kInsertPin);
    if (!stmt)
        return stmt.error();
    stmt->bind(1, host)
        .bind(2, static_cast<int64_t>(port))
        .bind(3, fingerprint)
        .bind(4, subject)
        .bind(5, issuer);
    return stmt->run();
}

} // namespace tofu::store
