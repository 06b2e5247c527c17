// Encodings and URL rules of the Entra ID sign-in, kept free of I/O so they can be checked as tables.
#include "rdp/mfa_text.h"

#include <array>
#include <cstdint>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "ascii.h"
#include "base64.h"
#include "text.h"

namespace rdp::mfa {
namespace {

// Text transformations around a browser sign-in with an authorization code and PKCE. A random
// verifier is turned into a challenge, the challenge and the decoded scope go into the authorize
// URL, and the code is later read out of the URL the browser is redirected to. Nothing here keeps
// state between calls, so the caller holds the verifier while the sign-in runs. Secret values
// travel in SecretString, and plain buffers that briefly hold one are cleansed by hand.
constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Form-urlencoded reading: "+" is a space, "%XX" a byte, the result read as lossy UTF-8.
SecretString form_decode(std::string_view text) {
    SecretString bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 &&
                   text::hex_digit_value(text[i + 2]) >= 0) {
            c = static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 +
                                  text::hex_digit_value(text[i + 2]));
            i += 2;
        }
        bytes.append(std::string_view(&c, 1));
    }
    if (text::is_valid_utf8(bytes.view()))
        return bytes;
    std::string lossy = text::utf8_lossy(bytes.view());
    SecretString out(lossy);
    OPENSSL_cleanse(lossy.data(), lossy.size());
    return out;
}

// The first character must be a letter; digits, "+", "-" and "." are accepted only after it. An
// empty scheme is refused before s[0] is read.
bool valid_scheme(std::string_view s) {
    if (s.empty() || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        return false;
    for (char c : s)
        if (!is_alnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

} // namespace

std::string url_encode(std::string_view text) {
    std::string out;
    // The unsigned type keeps the table index within 0 to 15 for bytes above 0x7F: 0xC3 gives
    // kHex[12] and kHex[3], so "%C3".
    for (unsigned char c : text) {
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Separators between pairs must be appended by the caller, because "=" and "&" inside the text
// become "%3D" and "%26".
void form_encode_into(std::string_view text, SecretString& out) {
    for (unsigned char c : text) {
        if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            const char kept = static_cast<char>(c);
            out.append(std::string_view(&kept, 1));
        } else if (c == ' ') {
            out.append("+");
        } else {
            const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            out.append(std::string_view(escaped, 3));
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 &&
            text::hex_digit_value(text[i + 2]) >= 0) {
            out += static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 +
                                     text::hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string decode_scope(std::string_view scope) {
    std::string decoded = percent_decode(scope);
    return text::is_valid_utf8(decoded) ? decoded : std::string(scope);
}

std::string pkce_challenge(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64::encode_url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Result<PkcePair> generate_pkce_pair() {
    std::array<unsigned char, 32> random{};
    if (RAND_priv_bytes(random.data(), static_cast<int>(random.size())) != 1)
        return Error("The secure random source failed");
    // The verifier is the encoded text, not the raw bytes, and the challenge hashes that same
    // text. Both are built before the plain copy is cleansed.
    std::string encoded =
        base64::encode_url(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
    OPENSSL_cleanse(random.data(), random.size());
    PkcePair pair{SecretString(encoded), pkce_challenge(encoded)};
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return pair;
}

std::string redirect_uri(std::string_view identity_host) {
    return "https://" + std::string(identity_host) + std::string(kRedirectPath);
}

// The scope must arrive decoded, since it is encoded here and "%3A" would otherwise become
// "%253A". The host and client id are inserted as they are, so they must not contain URL
// delimiters.
std::string build_authorize_url(std::string_view identity_host, std::string_view client_id,
                                std::string_view decoded_scope, std::string_view challenge) {
    std::string url = "https://";
    url += identity_host;
    url += kAuthorizePath;
    url += "?client_id=";
    url += client_id;
    url += "&response_type=code&redirect_uri=";
    url += redirect_uri(identity_host);
    url += "&scope=";
    url += url_encode(decoded_scope);
    url += "&code_challenge=";
    url += url_encode(challenge);
    url += "&code_challenge_method=S256";
    return url;
}

bool is_sign_in_redirect(std::string_view url, std::string_view redirect) {
    return url.starts_with(redirect) || url.starts_with(kAppxRedirectPrefix);
}

std::optional<SecretString> code_from_redirect(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon)))
        return std::nullopt;
    const std::string scheme = text::ascii_lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        // These schemes need an authority with a host.
        if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#')
            return std::nullopt;
    }
    rest = rest.substr(0, rest.find('#'));
    const size_t question = rest.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string_view query = rest.substr(question + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        // Names are decoded before comparison, so an escaped spelling of "code" matches too. A
        // "code" without "=" or with nothing after it yields an empty secret, not none, so callers
        // must tell the two apart.
        if (form_decode(name) == "code")
            return form_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    return std::nullopt;
}

} // namespace rdp::mfa
