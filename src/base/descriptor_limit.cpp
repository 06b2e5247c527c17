#include "descriptor_limit.h"

#include <dirent.h>
#include <fstream>
#include <sys/resource.h>

namespace descriptor_limit {
namespace {

size_t clamp(rlim_t value) {
    return value == RLIM_INFINITY ? size_t(-1) : size_t(value);
}

// The most descriptors the kernel gives one process (fs.nr_open), for an unlimited hard limit.
rlim_t kernel_maximum() {
    std::ifstream in("/proc/sys/fs/nr_open");
    unsigned long value = 0;
    if (in >> value && value > 0)
        return rlim_t(value);
    return 1024 * 1024;
}

} // namespace

Limit current() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return {};
    return {clamp(r.rlim_cur), clamp(r.rlim_max)};
}

Raised raise_soft_to_hard() {
    Raised result{current(), {}};
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != r.rlim_max) {
        r.rlim_cur = r.rlim_max == RLIM_INFINITY ? kernel_maximum() : r.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &r);
    }
    result.after = current();
    return result;
}

size_t open_now() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
        return n > 0 ? n - 1 : 0; // the directory's own descriptor
    }
    return 0;
}

} // namespace descriptor_limit
