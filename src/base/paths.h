// Per-user directories following the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace paths {

// $HOME when set, else the account's home from the password database.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// The application's data directory: the data home joined with "norvakrdp" (not created here).
std::optional<std::filesystem::path> app_data_dir();

// The data directory holds the list of hosts and user names, the pinned certificates and the password
// key: none of it is for other local users. Creates `dir` (its missing parents as usual) with mode 0700;
// an existing one open to others is set to 0700, with one WARN line. The error when `dir` is not a
// directory afterwards.
std::error_code ensure_private_dir(const std::filesystem::path& dir);
// Creates `file` empty with mode 0600 when it is missing; an existing one open to others is set to 0600,
// with one WARN line. A file that cannot be made private is left for the caller's own open to report.
void ensure_private_file(const std::filesystem::path& file);

} // namespace paths
