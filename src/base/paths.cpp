/*
 * Resolves per-user directories through a chain of fallbacks, each function building on the one
 * before it. An empty optional is passed up unchanged, and no directory is checked for existence.
 */
#include "paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace paths {

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    // A missing account also returns 0, so result must be tested too.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir)
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        std::filesystem::path p(xdg);
        if (p.is_absolute())
            return p;
    }
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return *home / ".local" / "share";
}

std::optional<std::filesystem::path> app_data_dir() {
    auto base = data_home();
    if (!base)
        return std::nullopt;
    return *base / "norvakrdp";
}

} // namespace paths
