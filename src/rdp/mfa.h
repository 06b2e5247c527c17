// Entra ID access token for FreeRDP's AAD sign-in: the sign-in child, then the authorization-code exchange.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter.h"
#include "rdp/secret_string.h"
#include "result.h"
#include "stop_signal.h"

namespace rdp::mfa {

// Where and as whom the engine signs in. The production values come from `production_sign_in_settings`;
// only tests build other values (a loopback token endpoint, its CA file, a stand-in child).
struct SignInSettings {
    std::string identity_host;
    std::string client_id;
    // Empty: the system's public root certificates.
    std::string ca_file;
    std::chrono::milliseconds request_limit{30000};
    // Empty: the running executable.
    std::string child_program;
};

const SignInSettings& production_sign_in_settings();

struct TokenResponse {
    SecretString access_token;
    std::optional<SecretString> refresh_token;
};

// POSTs the code to the token endpoint and reads the JSON reply; ends early when `stop` is set.
Result<TokenResponse> exchange_auth_code(const SignInSettings& settings, std::string_view scope,
                                         std::string_view code, std::optional<std::string_view> req_cnf,
                                         std::optional<std::string_view> code_verifier,
                                         const StopFlag& stop = nullptr);

// The body `exchange_auth_code` sends, in its order of pairs.
SecretString token_request_body(std::string_view client_id, std::string_view scope, std::string_view code,
                                std::string_view redirect, std::optional<std::string_view> req_cnf,
                                std::optional<std::string_view> code_verifier);

// The sign-in child's environment: `parent` ("NAME=value" entries) with the WebKit switches and, in a
// bundle (APPDIR), the system library path first and the bundle's GTK module variables removed.
std::vector<std::string> child_environment(const std::vector<std::string>& parent);

// The whole sign-in for one AAD request: none when FreeRDP must be told FALSE. Logs its own failures.
// `stop` is the session's: once it is set the sign-in child is ended and nothing more is waited for.
std::optional<SecretString> request_access_token(const SignInSettings& settings, const char* scope,
                                                 const char* req_cnf, const StopFlag& stop = nullptr);

// The answer to one AAD token request under `settings`: 1 (FreeRDP's TRUE) with a strdup'd token in `*token`,
// or 0 with `*token` untouched.
int answer_token_request(const SignInSettings& settings, char** token, const char* scope, const char* req_cnf,
                         const StopFlag& stop = nullptr) noexcept;

// FreeRDP's access-token callback behind the adapter's slot: `scope` and `req_cnf` are the first and second
// variadic texts of an ACCESS_TOKEN_TYPE_AAD request (null when absent). On TRUE `*token` holds a strdup'd
// token that FreeRDP frees; on FALSE it is untouched. Instance, type and count are not looked at.
int get_access_token_cb(freerdp* instance, int type, char** token, size_t count, const char* scope,
                        const char* req_cnf) noexcept;

} // namespace rdp::mfa
