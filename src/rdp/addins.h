// The channel add-in directory and FreeRDP's add-in provider.
#pragma once

#include <string>

namespace rdp {
// Keeps the directory for the add-in provider.
void init_bundled_addins(std::string directory);
std::string addin_directory();
} // namespace rdp
