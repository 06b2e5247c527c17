// ASCII rules shared by every floor: lower-casing that no locale changes, hexadecimal digits and strict
// decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// A-Z become a-z; every other byte stays, so UTF-8 sequences pass through untouched.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);

// The value of one hexadecimal digit (either case), -1 for any other byte.
int hex_digit_value(char c);

// Strict decimal: an optional "+" ("-" too when T is signed), then one or more digits and nothing else,
// within T's range. `std::stoul` and friends accept blanks, signs and wrap-around where this does not.
template <class T> std::optional<T> parse_decimal(std::string_view text);
extern template std::optional<uint32_t> parse_decimal<uint32_t>(std::string_view);
extern template std::optional<int32_t> parse_decimal<int32_t>(std::string_view);

} // namespace text
