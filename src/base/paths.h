// Per-user directories following the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <optional>

namespace paths {

// $HOME when set, else the account's home from the password database.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// The application's data directory: the data home joined with "norvakrdp" (not created here).
std::optional<std::filesystem::path> app_data_dir();

} // namespace paths
