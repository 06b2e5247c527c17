// The one executable: a version query, the sign-in child of an Entra ID sign-in, or the application.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/startup.h"
#include "rdp/signin_child.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    switch (startup::decide_mode(args)) {
    case startup::Mode::Version:
        std::printf("%s\n", startup::kVersionLine);
        return 0;
    case startup::Mode::SignInChild:
        return rdp::run_signin_child(args[2]);
    case startup::Mode::Application:
        break;
    }
    const int status = startup::run_application(argc, argv);
    // Session and loader threads are detached and may still run: end here without running destructors.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
