// "known_hosts.db": the pinned server certificate of each host and port, read and written with plain SQL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "result.h"

namespace tofu::store {

inline constexpr const char* kFileName = "known_hosts.db";

struct PinnedCertificate {
    std::string fingerprint;
    std::string subject;
    std::string issuer;
};

// Creates `data_dir` when missing, opens the file in it and brings the table up to date.
Result<db::DbPtr> open_in(const std::filesystem::path& data_dir);

// The pin of `host` and `port`, nullopt when there is none. Host names are compared byte for byte.
Result<std::optional<PinnedCertificate>> read_pin(sqlite3* db, const std::string& host, uint16_t port);

// Writes (or replaces) the pin of `host` and `port`; the row's pinned_at becomes the current time.
Status pin(sqlite3* db, const std::string& host, uint16_t port, const std::string& fingerprint,
           const std::string& subject, const std::string& issuer);

} // namespace tofu::store
