// Base64: OpenSSL's encoder in its standard and URL-safe forms, and a decoder that takes canonical text only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base64 {

// Standard alphabet, padded with "=" to a multiple of four characters.
std::string encode(std::string_view bytes);
// "-" and "_" in place of "+" and "/", without padding (RFC 4648 section 5, as PKCE uses it).
std::string encode_url(std::string_view bytes);
// Standard alphabet with padding, and nothing else: no blanks or line breaks, no URL-safe characters, no
// bits set beyond the last byte, so each byte string has exactly one text that decodes to it.
std::optional<std::string> decode(std::string_view text);

} // namespace base64
