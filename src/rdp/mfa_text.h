// The text rules of the Entra ID sign-in: encodings, PKCE, the authorize URL and reading the redirect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rdp/secret_string.h"
#include "result.h"

namespace rdp::mfa {

inline constexpr std::string_view kAuthorizePath = "/common/oauth2/v2.0/authorize";
inline constexpr std::string_view kTokenPath = "/common/oauth2/v2.0/token";
inline constexpr std::string_view kRedirectPath = "/common/oauth2/nativeclient";
inline constexpr std::string_view kAppxRedirectPrefix = "ms-appx-web://";

// Every byte but A–Z, a–z, 0–9, "-", ".", "_" and "~" as "%XX" (upper-case hex).
std::string url_encode(std::string_view text);
// One name or value of an application/x-www-form-urlencoded body: A–Z, a–z, 0–9, "*", "-", ".", "_" kept,
// space as "+", every other byte "%XX". Appended to `out` so a secret never passes through a plain string.
void form_encode_into(std::string_view text, SecretString& out);
// "%XX" becomes that byte, anything else (a lone "%", "+") is copied.
std::string percent_decode(std::string_view text);
// The scope FreeRDP passed, decoded once; kept as given when the decoding is not valid UTF-8.
std::string decode_scope(std::string_view scope);

struct PkcePair {
    SecretString verifier;
    std::string challenge;
};
// S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);
// 32 bytes from the system's secure random source; fails only when that source does.
Result<PkcePair> generate_pkce_pair();

std::string redirect_uri(std::string_view identity_host);
std::string build_authorize_url(std::string_view identity_host, std::string_view client_id,
                                std::string_view decoded_scope, std::string_view challenge);

// Whether the sign-in window stops a navigation to `url` and hands it back instead of loading it.
bool is_sign_in_redirect(std::string_view url, std::string_view redirect);
// The first "code" value of the URL's query, decoded; none when the URL is not absolute or has no code.
std::optional<SecretString> code_from_redirect(std::string_view url);

} // namespace rdp::mfa
