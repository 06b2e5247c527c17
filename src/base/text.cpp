/*
 * Converts between UTF-8 and UTF-16 around one shared decoder step, utf8_sequence, which measures
 * and validates a single sequence. The validity check, the lossy copy and the UTF-16 conversion
 * all walk their input with it and differ only in what they do on a zero length: report false,
 * substitute a character, or give up. Going back, surrogate pairs are joined first and append_utf8
 * then encodes the code point.
 */
#include "text.h"

namespace text {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0; `bad_at` is where the maximal invalid prefix ends.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad_at) {
    const auto c = static_cast<unsigned char>(s[i]);
    bad_at = i + 1;
    if (c < 0x80)
        return 1;
    size_t len;
    // These bounds apply to the second byte only. Narrowing them after E0 and F0 rejects overlong
    // forms, after ED the surrogates, and after F4 anything above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c == 0xE0)
        len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        len = 3;
    else if (c == 0xED)
        len = 3, hi = 0x9F;
    else if (c == 0xF0)
        len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        len = 4;
    else if (c == 0xF4)
        len = 4, hi = 0x8F;
    else
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= s.size())
            return 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max)
            return 0;
        // Moves past each accepted byte: for E2 82 41 it ends at i + 2, so utf8_lossy writes one
        // replacement and reads 41 afresh.
        bad_at = i + k + 1;
    }
    return len;
}

// Picks the length from the code point's size and does no validation, so callers must not pass a
// lone surrogate. U+20AC takes the third branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

bool is_valid_utf8(std::string_view s) {
    size_t bad_at = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t len = utf8_sequence(s, i, bad_at);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t bad_at = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = utf8_sequence(bytes, i, bad_at);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // bad_at is at least i + 1, so the loop always advances.
            i = bad_at;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

size_t count_code_points(std::string_view utf8) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx; counting all the others counts one per sequence.
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t bad_at = 0;
    for (size_t i = 0; i < utf8.size();) {
        const size_t len = utf8_sequence(utf8, i, bad_at);
        if (len == 0)
            return std::nullopt;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The shift leaves just the lead byte's payload bits: for length 3 the mask is 0x0F, so E2
        // gives 2.
        char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                return std::nullopt;
            // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00);
            append_utf8(out, cp);
            // Skips the low half, which would otherwise be refused as unpaired on the next turn.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

} // namespace text
