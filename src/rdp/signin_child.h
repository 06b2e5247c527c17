// The sign-in child of an Entra ID sign-in: shows the sign-in page and prints the protocol line.
#pragma once

#include <string>

namespace rdp {
// Prints "MFA_TOKEN=<code>" on standard output (status 0) or "MFA_ERROR=<reason>" on standard error
// (status 1) and returns the exit status. Sets up no logging and no Qt.
int run_signin_child(const std::string& authorize_url);
} // namespace rdp
