// Conversions between UTF-8 and UTF-16. The strict ones refuse invalid input; utf8_lossy replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

bool is_valid_utf8(std::string_view s);
// Each invalid sequence (its longest valid-looking start, or one byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Code points of valid UTF-8 text.
size_t count_code_points(std::string_view utf8);
// nullopt when `utf8` is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);
// nullopt on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

} // namespace text
