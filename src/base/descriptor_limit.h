// The process's open-descriptor limit (RLIMIT_NOFILE). Desktops start programs with a soft limit of 1,024
// while the hard limit is far higher, and every RDP session takes descriptors of its own.
#pragma once

#include <cstddef>

namespace descriptor_limit {

struct Limit {
    size_t soft = 0;
    size_t hard = 0;
};

Limit current();
// Raises the soft limit to the hard one (where the hard limit is unlimited: to what the kernel allows a
// process). Returns the limit before and after.
struct Raised {
    Limit before;
    Limit after;
};
Raised raise_soft_to_hard();
// How many descriptors the process has open now.
size_t open_now();

} // namespace descriptor_limit
