// The process's entry: the version query, the sign-in child and the application's start-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace startup {

inline constexpr const char* kVersionLine = "NorvakRDP " NORVAK_VERSION;
inline constexpr const char* kAppId = "com.norvak.NorvakRDP";
inline constexpr const char* kAddinDirName = "freerdp-addins";

enum class Mode { Version, SignInChild, Application };
Mode decide_mode(const std::vector<std::string>& args);

// NORVAK_RDP_ADDIN_PATH as it stands, else "freerdp-addins" in the data directory, else the relative name.
std::string resolve_addin_dir();

// Runs the application and returns the process's exit status.
int run_application(int argc, char** argv);

} // namespace startup
