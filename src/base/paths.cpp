#include "paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "log.h"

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

namespace {

// Takes the group's and others' bits away from what `path` names; `what` says what it is in the line.
void tighten(const std::filesystem::path& path, const struct stat& st, mode_t mode, const char* what) {
    if ((st.st_mode & 077) == 0)
        return;
    if (::chmod(path.c_str(), mode) == 0)
        LOG_WARN(targets::security, "The {} {} was open to other users (mode {:o}); set to {:04o}", what,
                 path.string(), st.st_mode & 07777, mode);
    else
        LOG_WARN(targets::security,
                 "The {} {} is open to other users (mode {:o}) and could not be made private: {}", what,
                 path.string(), st.st_mode & 07777, std::system_category().message(errno));
}

} // namespace

std::error_code ensure_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path())
        std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec)
        return ec;
    if (::mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return {errno, std::system_category()};
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return {errno, std::system_category()};
    if (!S_ISDIR(st.st_mode))
        return std::make_error_code(std::errc::not_a_directory);
    tighten(dir, st, S_IRWXU, "data folder");
    return {};
}

void ensure_private_file(const std::filesystem::path& file) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat st {};
    if (errno != EEXIST || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    tighten(file, st, S_IRUSR | S_IWUSR, "data file");
}

} // namespace paths
