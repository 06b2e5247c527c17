#include "rdp/signin_child.h"

#include <cstdio>

namespace rdp {
int run_signin_child(const std::string&) {
    std::fprintf(stderr, "MFA_ERROR=the sign-in window is not available in this build\n");
    std::fflush(stderr);
    return 1;
}
} // namespace rdp
