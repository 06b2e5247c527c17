// The shared ASCII rules: strict decimal numbers at the edges of both widths, and locale-free lower-casing.
#include <gtest/gtest.h>

#include "ascii.h"

// Both widths parse the same text, so a row shows where they part: "2147483648" fits uint32_t but
// is one past INT32_MAX and gives nullopt as int32_t. A minus sign is refused for the unsigned
// type even when the value is zero, so "-0" is nullopt there and 0 as signed. Leading zeros and
// one plus sign are accepted.
TEST(ParseDecimal, StrictWithinTheRange) {
    const struct {
        const char* text;
        std::optional<uint32_t> unsigned_value;
        std::optional<int32_t> signed_value;
    } cases[] = {
        {"0", 0u, 0},
        {"007", 7u, 7},
        {"+3389", 3389u, 3389},
        {"-1", std::nullopt, -1},
        {"-0", std::nullopt, 0},
        {"2147483647", 2147483647u, 2147483647},
        {"2147483648", 2147483648u, std::nullopt},
        {"-2147483648", std::nullopt, INT32_MIN},
        {"-2147483649", std::nullopt, std::nullopt},
        {"4294967295", 4294967295u, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1x", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"\xd9\xa1", std::nullopt, std::nullopt}, // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::parse_decimal<uint32_t>(c.text), c.unsigned_value) << "'" << c.text << "'";
        EXPECT_EQ(text::parse_decimal<int32_t>(c.text), c.signed_value) << "'" << c.text << "'";
    }
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
    EXPECT_EQ(text::ascii_lower("HTTPS"), "https");
    EXPECT_EQ(text::ascii_lower("Mesa LLVMpipe 15.0"), "mesa llvmpipe 15.0");
    // '[' (0x5B) follows 'Z' and '@' (0x40) precedes 'A', so a range check that is off by one at
    // either end would change them.
    EXPECT_EQ(text::ascii_lower("\xc3\x89t\xc3\xa9 [Z]@"),
              "\xc3\x89t\xc3\xa9 [z]@"); // "Été": bytes above 0x7F stay
    EXPECT_EQ(text::ascii_lower(""), "");
    EXPECT_EQ(text::ascii_lower('Q'), 'q');
    // In Latin-1 0xC9 is a capital letter that a locale-aware tolower may map to 0xE9.
    EXPECT_EQ(text::ascii_lower('\xc9'), '\xc9');
}

TEST(Ascii, HexDigits) {
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                 {'g', -1}, {'G', -1}, {' ', -1}, {'/', -1}, {':', -1}, {'\xC3', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(text::hex_digit_value(c.c), c.value) << c.c;
}
