// The settings columns and the encrypted password of one connection.
#include <limits>

#include "db/database.h"
#include "security/vault.h"

namespace db {
namespace {

// Empty input is not a number; this is what makes normalise_resolution turn down "1920x" and
// "x1080".
bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Splits at the first 'x' and wants digits on both sides. "1920x1080" is kept, while
// "1920x1080x60" becomes "Adaptive" because its second part still contains an 'x'.
std::string normalise_resolution(const std::string& value) {
    if (value == "Adaptive")
        return value;
    const auto x = value.find('x');
    if (x != std::string::npos && all_digits(std::string_view(value).substr(0, x)) &&
        all_digits(std::string_view(value).substr(x + 1)))
        return value;
    return "Adaptive";
}

// The match is exact and case-sensitive, so "tls" is stored as "Auto".
std::string normalise_protocol(const std::string& value) {
    for (const char* allowed : {"RDP", "TLS", "NLA", "AAD", "Auto"})
        if (value == allowed)
            return value;
    return "Auto";
}

// Works like normalise_protocol, with "Medium" as the fallback.
std::string normalise_quality(const std::string& value) {
    for (const char* allowed : {"Medium", "Poor", "Good", "Best"})
        if (value == allowed)
            return value;
    return "Medium";
}

// A flag stored as 1 is on; anything else that is a 32-bit integer is off; NULL or text stands for on.
bool read_flag(const Statement& stmt, int col) {
    // A stored 2 reads as off, but 4294967296 reads as on, because the range check comes before
    // the comparison with 1.
    auto v = stmt.column_integer(col);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return true;
    return *v == 1;
}

// Leaves `into` untouched when the column is not TEXT, so the default set by ServerDetails
// survives for that field alone.
void read_text(const Statement& stmt, int col, std::string& into) {
    if (auto v = stmt.column_text(col))
        into = std::move(*v);
}

} // namespace

// Has no error path: a failed statement or an unknown id returns the defaults, so a caller cannot
// tell these from stored values.
ServerDetails Database::get_server_details(int32_t id) {
    ServerDetails details;
    auto stmt =
        Statement::prepare(handle(), "SELECT ip, port, username, resolution, enable_clipboard, enable_audio, "
                                     "security_protocol, quality FROM servers WHERE id = ?1");
    if (!stmt)
        return details;
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row || !row.value())
        return details;
    // Column numbers follow the order of the SELECT list above; change both together. Text is
    // returned as stored, because normalising happens only when saving.
    read_text(*stmt, 0, details.address);
    read_text(*stmt, 1, details.port);
    read_text(*stmt, 2, details.username);
    read_text(*stmt, 3, details.resolution);
    details.clipboard = read_flag(*stmt, 4);
    details.audio = read_flag(*stmt, 5);
    read_text(*stmt, 6, details.security_protocol);
    read_text(*stmt, 7, details.quality);
    return details;
}

Status Database::update_server_details(int32_t id, const std::string& address, const std::string& port,
                                       const std::string& username, const std::string& resolution,
                                       bool clipboard, bool audio, const std::string& security_protocol,
                                       const std::string& quality) {
    auto stmt =
        Statement::prepare(handle(), "UPDATE servers SET ip = ?1, port = ?2, username = ?3, resolution = ?4, "
                                     "enable_clipboard = ?5, enable_audio = ?6, security_protocol = ?7, "
                                     "quality = ?8 WHERE id = ?9");
    if (!stmt)
        return stmt.error();
    // Resolution, protocol and quality are reduced to known forms here, while address, port and
    // username are stored as given.
    stmt->bind(1, address)
        .bind(2, port)
        .bind(3, username)
        .bind(4, normalise_resolution(resolution))
        .bind(5, clipboard ? 1 : 0)
        .bind(6, audio ? 1 : 0)
        .bind(7, normalise_protocol(security_protocol))
        .bind(8, normalise_quality(quality))
        .bind(9, id);
    // The change count read below belongs to the latest completed change on this connection, so no
    // other write may come between. A row saved with identical values still counts as changed.
    if (auto st = stmt->run(); !st)
        return st;
    // Saving a connection that was deleted meanwhile stores nothing: that is not a successful save.
    if (sqlite3_changes(handle()) == 0)
        return Error("the connection no longer exists");
    return Status::success();
}

// Only a failing SQL statement is an error. A missing row, a value that is not text and a password
// that does not decrypt all come back as "".
Result<std::string> Database::get_server_password(int32_t id) {
    auto stmt = Statement::prepare(handle(), "SELECT password FROM servers WHERE id = ?1");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row)
        return row.error();
    if (!row.value())
        return std::string();
    auto text = stmt->column_text(0);
    if (!text)
        return std::string();
    // A cleared password is stored as "", which decrypt_local refuses, so it ends up as "" here as
    // well.
    auto plain = vault::decrypt_local(*text);
    return plain ? std::move(*plain) : std::string();
}

// Encryption comes before the UPDATE is prepared, so a failure there returns with the row
// untouched. For an empty password `stored` stays empty and vault is not called.
Status Database::update_server_password(int32_t id, const std::string& password) {
    std::string stored;
    if (!password.empty()) {
        auto encrypted = vault::encrypt_local(password);
        // Storing "" here would wipe the saved password while the user believes the new one is kept.
        if (!encrypted)
            return Error("The password could not be encrypted: the password key cannot be read or created");
        stored = std::move(*encrypted);
    }
    auto stmt = Statement::prepare(handle(), "UPDATE servers SET password = ?1 WHERE id = ?2");
    if (!stmt)
        return stmt.error();
    stmt->bind(1, stored).bind(2, id);
    return stmt->run();
}

} // namespace db
