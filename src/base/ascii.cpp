#include "ascii.h"

#include <limits>
#include <type_traits>

namespace text {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <class T> std::optional<T> parse_decimal(std::string_view text) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "the magnitude is gathered in 64 bits");
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || (std::is_signed_v<T> && text[i] == '-')))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    // A negative value may go one step further than the positive maximum.
    const uint64_t limit = uint64_t(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // The magnitude is within limit before each step, so ten times it plus a digit can't
        // overflow 64 bits. For int32_t, "2147483648" fails here while "-2147483648" passes.
        magnitude = magnitude * 10 + uint64_t(text[i] - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    // Negated in 64 bits, as 2147483648 has no int32_t value until its sign is applied.
    return negative ? static_cast<T>(-static_cast<int64_t>(magnitude)) : static_cast<T>(magnitude);
}

template std::optional<uint32_t> parse_decimal<uint32_t>(std::string_view);
template std::optional<int32_t> parse_decimal<int32_t>(std::string_view);

} // namespace text
