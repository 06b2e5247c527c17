/*
 * Points the home variables at a new temporary directory and puts the old values back on
 * destruction. Both classes save through get() and restore through put(), where nullopt means
 * unset, as distinct from empty. The environment is shared by the whole process, so nested objects
 * must end in reverse order.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <stdexcept>

namespace {
std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}
void put(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}
} // namespace

TempHome::TempHome() {
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "norvak-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        saved_[name] = get(name);
    put("HOME", root_.string());
    put("XDG_DATA_HOME", (root_ / "data").string());
    put("XDG_CONFIG_HOME", (root_ / "config").string());
    put("XDG_CACHE_HOME", (root_ / "cache").string());
}

TempHome::~TempHome() {
    for (const auto& [name, value] : saved_)
        put(name, value);
    // A test may have made the directory read-only, which would block removal. Errors go to `ec`,
    // as a destructor must not throw.
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), saved_(get(name)) {
    put(name_, value);
}

ScopedEnv::~ScopedEnv() { put(name_, saved_); }
