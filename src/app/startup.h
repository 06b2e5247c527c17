// The process's entry: the version query, the sign-in child and the application's start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class MainWindow;

namespace startup {

inline constexpr const char* kVersionLine = "NorvakRDP " NORVAK_VERSION;
inline constexpr const char* kAddinDirName = "freerdp-addins";

enum class Mode { Version, SignInChild, Application };
Mode decide_mode(const std::vector<std::string>& args);

// Our channel add-in libraries, as the build names them.
inline constexpr const char* kAddinLibraries[] = {
    "libcliprdr-client.so", "libdrdynvc-client.so", "librdpdr-client.so",        "libdisp-client.so",
    "librdpgfx-client.so",  "librdpsnd-client.so",  "librdpsnd-client-pulse.so", "librdpsnd-client-fake.so",
};

// NORVAK_RDP_ADDIN_PATH as it stands; else the per-user directory when it holds any of our libraries;
// else the folder installed beside the program when it exists; else the per-user directory, or nothing.
std::string choose_addin_dir(const char* env_value, const std::optional<std::filesystem::path>& user_dir,
                             const std::optional<std::filesystem::path>& program_dir);
// The same with the environment, the data directory and the program's own path.
std::string resolve_addin_dir();

// Runs the application and returns the process's exit status. `ready`, when set, is called with the window
// once start-up has connected every handler, just before the event loop runs: the seam through which
// end-to-end tests drive the real start-up.
int run_application(int argc, char** argv, const std::function<void(MainWindow&)>& ready = {});

} // namespace startup
