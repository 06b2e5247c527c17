#include "rdp/addins.h"

#include <mutex>

namespace rdp {
namespace {
std::mutex g_mutex;
std::string g_directory;
} // namespace

void init_bundled_addins(std::string directory) {
    std::lock_guard lock(g_mutex);
    g_directory = std::move(directory);
}

std::string addin_directory() {
    std::lock_guard lock(g_mutex);
    return g_directory;
}
} // namespace rdp
