// The sign-in child of an Entra ID sign-in: shows the sign-in page and prints the protocol line.
#pragma once

#include <string>

#include "rdp/secret_string.h"
#include "result.h"

namespace rdp {

// Shows the sign-in page of `authorize_url` in a WebKitGTK window until the identity platform redirects to
// the native-client address or the window is closed; gives the authorization code or the failure reason.
Result<SecretString> get_aad_token(const std::string& authorize_url);

// Prints "MFA_TOKEN=<code>" on standard output (status 0) or "MFA_ERROR=<reason>" on standard error
// (status 1) and returns the exit status. Sets up no logging and no Qt.
int run_signin_child(const std::string& authorize_url);

} // namespace rdp
